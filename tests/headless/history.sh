#!/bin/bash
# The service's presence history under what a user's machine sets: a
# file-size limit the history cannot grow under leaves the bot at its job,
# without history, said once; a HistoryDays that is no number of days stops
# it with status 2 before the history is touched; a file that is no database
# is off for the owner's status and last as well; a file removed or replaced
# while the service runs is said once each time, and the events go to the
# file at the path.
#   history.sh <brindle> <brindled> <toc_test_server> <label_probe> <SP0000.wav>
source "$(dirname "$0")/service_lib.sh"

need_tools sqlite3

start_server '{m 1\ng Friends\nb Bob Smith\n}'

step "a file-size limit: no history, said once; the bot goes on"
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$RECIPIENT" "start=1" \
  "Msg=Ping from the bot" "Server=127.0.0.1:$PORT"
HISTORY="$SCRATCH/limited/history.sqlite"
: >"$LOG"
# brindled itself, as a service manager may start it (brindle --headless
# hands over its own ignored signals). 8 KiB: the log fits, the history's
# tables do not.
(
  ulimit -f 8 && cd "$PROGRAM_DIR" && exec ./brindled --history-file "$HISTORY"
) >>"$LOG" 2>&1 &
BOT_PID=$!
track_pid "$BOT_PID"
wait_payload 1 'toc_init_done\x00'
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O '
wait_until 20 sh -c 'grep -q "toc_send_im $1 " "$2"' _ "$RECIPIENT_COMPACT" "$SERVER_LOG" \
  || fail "the message to $RECIPIENT_COMPACT was not sent"
# A second sign-on tries the history again, and says nothing more.
server_command close
wait_payload 2 'toc_init_done\x00'
kill -0 "$BOT_PID" 2>/dev/null || fail "the service ended under the file-size limit"
[ "$(log_count '^brindle\.history')" = 1 ] \
  || fail "the history off should be said once under brindle.history: $(cat "$LOG")"
grep -q '^brindle\.history (warning): no presence history:' "$LOG" \
  || fail "the log should say the history is off: $(cat "$LOG")"
kill -TERM "$BOT_PID"
wait_bot
[ "$BOT_STATUS" = 0 ] || fail "expected exit status 0 on SIGTERM, got $BOT_STATUS"

# A history file $1 made apart from the bot, holding one bot_signon of long
# ago.
make_history() {
  sqlite3 "$1" "CREATE TABLE events (id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL,
    bot TEXT NOT NULL, event INTEGER NOT NULL, buddy TEXT, buddy_norm TEXT, grp TEXT,
    signon_time INTEGER, idle INTEGER, class TEXT, messages INTEGER);
    CREATE INDEX events_time ON events (time_ms);
    CREATE INDEX events_buddy ON events (buddy_norm, time_ms);
    INSERT INTO events (time_ms, bot, event) VALUES (1000, 'e2ebot7', 7);
    PRAGMA user_version=2;" || fail "cannot make the history file $1"
}

step "HistoryDays no number of days: exit 2, the key and the file named, nothing removed"
HISTORY="$SCRATCH/kept/history.sqlite"
mkdir -p "$SCRATCH/kept"
make_history "$HISTORY"
before="$(cksum <"$HISTORY")"
for days in -5 thirty 7.5 99999999999; do
  write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$RECIPIENT" "start=1" \
    "Server=127.0.0.1:$PORT" "HistoryDays=$days"
  start_bot --history-file "$HISTORY"
  wait_bot
  [ "$BOT_STATUS" = 2 ] || fail "expected exit status 2 for HistoryDays=$days, got $BOT_STATUS"
  grep -qF "HistoryDays is \"$days\"" "$LOG" \
    || fail "the log should name HistoryDays and its value $days: $(cat "$LOG")"
  grep -qF "$PROGRAM_DIR/Config.ini" "$LOG" \
    || fail "the log should name the settings file: $(cat "$LOG")"
  [ "$(cksum <"$HISTORY")" = "$before" ] || fail "HistoryDays=$days changed the history file"
done
[ "$(sqlite3 "$HISTORY" 'SELECT count(*) FROM events')" = 1 ] \
  || fail "an event was removed with a bad HistoryDays"

# The settings of the runs below: the recipient is the owner too.
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$RECIPIENT" "start=1" \
  "Msg=Ping from the bot" "Server=127.0.0.1:$PORT"
# Whether connection $1 sent an IM holding the text $2.
sent_text() {
  payloads_of "$1" | grep -F 'toc_send_im' | grep -qF -- "$2"
}

step "a file that is no database: status says history off, last that the history is off"
HISTORY="$SCRATCH/garbage/history.sqlite"
mkdir -p "$SCRATCH/garbage"
head -c 8192 /dev/zero | tr '\0' x >"$HISTORY"
before="$(cksum <"$HISTORY")"
start_bot --history-file "$HISTORY"
wait_payload 3 'toc_init_done\x00'
server_command "send IM_IN:$RECIPIENT:F:last Bob Smith"
server_command "send IM_IN:$RECIPIENT:F:status"
wait_until 60 sent_text 3 'The presence history is off.' \
  || fail "last should say the history is off: $(payloads_of 3)"
wait_until 60 sent_text 3 '; history off; ' \
  || fail "status should say history off: $(payloads_of 3)"
sent_text 3 'history on' && fail "status said history on: $(payloads_of 3)"
stop_bot
[ "$(cksum <"$HISTORY")" = "$before" ] || fail "the file that is no database was changed"

step "the file removed, then another put in its place, under the running service"
HISTORY="$SCRATCH/moving/history.sqlite"
# How many events of kind $1 the file at the path holds (none while there is
# no file; read-only, so a look never makes one).
events_of() {
  [ -e "$HISTORY" ] && sqlite3 -readonly "$HISTORY" "SELECT count(*) FROM events WHERE event = $1"
}
has_events() {
  [ "$(events_of "$1")" = "$2" ]
}
said_moved() {
  log_count '^brindle\.history \(warning\): the file .* was removed or replaced while open'
}
said_moved_times() {
  [ "$(said_moved)" = "$1" ]
}
start_bot --history-file "$HISTORY"
wait_payload 4 'toc_init_done\x00'
wait_until 20 has_events 7 1 || fail "the sign-on was not recorded: $(cat "$LOG")"
rm -f "$HISTORY" "$HISTORY-wal" "$HISTORY-shm"
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O '
wait_until 20 has_events 1 1 \
  || fail "Bob's sign-on should be in a new file at the path: $(ls -l "$SCRATCH/moving"; cat "$LOG")"
has_events 7 0 || fail "the new file should hold only what came after the removal"
[ "$(said_moved)" = 1 ] || fail "the removal should be said once: $(cat "$LOG")"

make_history "$SCRATCH/moving/backup.sqlite"
mv "$SCRATCH/moving/backup.sqlite" "$HISTORY"
server_command 'send UPDATE_BUDDY:Bob Smith:F:0:0:0:   '
# The file put in place is looked at once the bot has let the old one go:
# until then the old one's log lies beside it.
wait_until 20 said_moved_times 2 || fail "the change should be said: $(cat "$LOG")"
wait_until 20 has_events 2 1 \
  || fail "Bob's sign-off should be in the file put in its place: $(cat "$LOG")"
has_events 7 1 && has_events 1 0 \
  || fail "the file put in place should hold its own event and the sign-off alone"
stop_bot
[ "$(said_moved)" = 2 ] || fail "each change should be said once: $(cat "$LOG")"
[ "$(sqlite3 "$HISTORY" 'PRAGMA integrity_check')" = ok ] || fail "the file put in place is damaged"
step "PASS"
