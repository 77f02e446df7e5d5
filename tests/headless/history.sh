#!/bin/bash
# The service's presence history: a HistoryDays that is no number of days
# stops it with status 2 before the history is touched.
#   history.sh <brindle> <brindled> <toc_test_server> <label_probe> <SP0000.wav>
source "$(dirname "$0")/service_lib.sh"

need_tools sqlite3

start_server '{m 1\ng Friends\nb Bob Smith\n}'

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
