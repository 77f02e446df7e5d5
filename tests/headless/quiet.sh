#!/bin/bash
# Quiet hours with the real service, from now to two minutes on: buddies
# signing on send nothing while they last, the owner's status says until
# when, a restart in the middle loses nothing (the lines wait in the history
# file), and at their end the owner gets one summary, once: a later start
# sends it again to nobody, and events after them are told as ever.
#   quiet.sh <brindle> <brindled> <toc_test_server> <label_probe> <SP0000.wav>
source "$(dirname "$0")/service_lib.sh"

need_tools sqlite3

start_server '{m 1\ng Friends\nb Bob Smith\nb Carol Jones\nb Dave Lee\nb Erin West\n}'

# From the minute now to two minutes on, in the service's local time; a
# minute turning over while the service starts leaves the start behind.
now=$(date +%s)
FROM="$(date -d "@$now" +%H:%M)"
TO="$(date -d "@$((now + 120))" +%H:%M)"
HOURS="$FROM-$TO"
HISTORY="$SCRATCH/history.sqlite"

held_lines() {
  sqlite3 "$HISTORY" 'SELECT count(*) FROM waiting WHERE kind = 3' 2>/dev/null || echo none
}
ims_of() {
  payloads_of "$1" | grep -F 'toc_send_im' || true
}

step "QuietHours that are no start and end: exit 2, the key, its section and the file named"
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$RECIPIENT" "start=1" "Server=127.0.0.1:$PORT"
printf '%s\r\n' "[Buddy Bob Smith]" "QuietHours=25:00-07:00" >>"$PROGRAM_DIR/Config.ini"
start_bot
wait_bot
[ "$BOT_STATUS" = 2 ] || fail "expected exit status 2 for QuietHours=25:00-07:00, got $BOT_STATUS"
grep -qF 'QuietHours is "25:00-07:00", not a start and an end as HH:MM-HH:MM (such as 23:00-07:00) in [Buddy Bob Smith]' "$LOG" \
  || fail "the log should name QuietHours, its value and its section: $(cat "$LOG")"
grep -qF "$PROGRAM_DIR/Config.ini" "$LOG" || fail "the log should name the file: $(cat "$LOG")"

write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$RECIPIENT" "start=1" \
  "Msg={buddy} {event}" "Server=127.0.0.1:$PORT" "QuietHours=$HOURS"

step "quiet hours $HOURS: three sign-ons send nothing, held in the history file"
start_bot --history-file "$HISTORY"
wait_payload 1 'toc_init_done\x00'
for buddy in "Bob Smith" "Carol Jones" "Dave Lee"; do
  server_command "send UPDATE_BUDDY:$buddy:T:0:1700000000:0: O "
done
wait_until 20 sh -c '[ "$(grep -c "held for the summary (quiet hours $1)" "$2")" = 3 ]' _ "$HOURS" "$LOG" \
  || fail "three sign-ons should be held for the summary: $(cat "$LOG")"
expect_same "the held lines in the history file" 3 "$(held_lines)"

step "the owner's status says until when"
server_command "send IM_IN:$RECIPIENT_COMPACT:F:status"
wait_until 60 sh -c 'grep -q "quiet hours until $1; " "$2"' _ "$TO" "$SERVER_LOG" \
  || fail "the status reply should say quiet hours until $TO: $(ims_of 1)"
expect_same "the messages sent during quiet hours (the reply alone)" 1 "$(ims_of 1 | wc -l)"
ims_of 1 | grep -qF ' auto' || fail "the only message should be the reply: $(ims_of 1)"

step "a restart during quiet hours keeps the lines and sends nothing"
stop_bot
start_bot --history-file "$HISTORY"
wait_payload 2 'toc_init_done\x00'
expect_same "the held lines after the restart" 3 "$(held_lines)"
expect_same "the messages sent on the new connection" "" "$(ims_of 2)"

step "at their end: one summary of the three, once"
SUMMARY="$(send_im "$RECIPIENT_COMPACT" "While you were away ($HOURS), 3 events:<BR>Bob Smith signed on<BR>Carol Jones signed on<BR>Dave Lee signed on")"
wait_payload 2 "$SUMMARY" 150
expect_same "the messages sent on the new connection" "$SUMMARY" "$(ims_of 2)"
expect_same "the held lines once the summary went" 0 "$(held_lines)"
grep -qxF "brindle.connection: Quiet hours $HOURS over: summary of 3 events to $RECIPIENT_COMPACT" "$LOG" \
  || fail "the log should say the summary went: $(cat "$LOG")"

step "after them a sign-on is told as ever; a new start tells nothing twice"
server_command "send UPDATE_BUDDY:Erin West:T:0:1700000000:0: O "
wait_payload 2 "$(send_im "$RECIPIENT_COMPACT" 'Erin West signed on')"
stop_bot
start_bot --history-file "$HISTORY"
wait_payload 3 'toc_init_done\x00'
server_command "send UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O "
# Bob's own message comes after anything the sign-on could have sent.
wait_payload 3 "$(send_im "$RECIPIENT_COMPACT" 'Bob Smith signed on')"
expect_same "the messages of the third start" "$(send_im "$RECIPIENT_COMPACT" 'Bob Smith signed on')" \
  "$(ims_of 3)"
stop_bot
step "PASS"
