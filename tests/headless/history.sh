#!/bin/bash
# The service's presence history under what a user's machine sets: a
# file-size limit the history cannot grow under leaves the bot at its job,
# without history, said once; a HistoryDays that is no number of days stops
# it with status 2 before the history is touched.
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

step "HistoryDays no number of days: exit 2, the key and the file named, nothing removed"
HISTORY="$SCRATCH/kept/history.sqlite"
mkdir -p "$SCRATCH/kept"
sqlite3 "$HISTORY" "CREATE TABLE events (id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL,
  bot TEXT NOT NULL, event INTEGER NOT NULL, buddy TEXT, buddy_norm TEXT, grp TEXT,
  signon_time INTEGER, idle INTEGER, class TEXT, messages INTEGER);
  CREATE INDEX events_time ON events (time_ms);
  CREATE INDEX events_buddy ON events (buddy_norm, time_ms);
  INSERT INTO events (time_ms, bot, event) VALUES (1000, 'e2ebot7', 7);
  PRAGMA user_version=2;" || fail "cannot make the history file"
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
step "PASS"
