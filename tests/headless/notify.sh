#!/bin/bash
# Notifications beyond the sign-on, with the real service: a listed buddy
# signs on, goes away and comes back, goes idle and back, signs off. With
# nothing set only the sign-on sends today's bytes; with all four events, two
# recipients and a template, each event sends one message to each recipient,
# in order.
#   notify.sh <brindle> <brindled> <toc_test_server> <label_probe> <SP0000.wav>
source "$(dirname "$0")/service_lib.sh"

start_server '{m 1\ng Friends\nb Bob Smith\n}'

# Bob's day, as the server reports it.
bobs_day() {
  server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O '
  server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: OU'
  server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O '
  server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000000:7: O '
  server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O '
  server_command 'send UPDATE_BUDDY:Bob Smith:F:0:0:0:   '
}

ims_of() {
  payloads_of "$1" | grep -F 'toc_send_im' || true
}

step "nothing set: the sign-on alone sends today's bytes"
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$RECIPIENT" "start=1" \
  "Msg=Ping from the bot" "Server=127.0.0.1:$PORT"
start_bot
wait_payload 1 'toc_init_done\x00'
bobs_day
wait_payload 1 "$(send_im "$RECIPIENT_COMPACT" 'Ping from the bot')"
sleep 1.5
expect_same "the messages of a day with nothing set" \
  "$(send_im "$RECIPIENT_COMPACT" 'Ping from the bot')" "$(ims_of 1)"
kill -TERM "$BOT_PID"
wait_bot

step "four events, two recipients, a template"
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=alice, carol" "start=1" \
  'Msg={buddy} {event} at {time}' "Notify=signon,signoff,back,unidle" "Server=127.0.0.1:$PORT"
start_bot
wait_payload 2 'toc_init_done\x00'
before="$(date +%H:%M)"
bobs_day
wait_until 30 sh -c '[ "$(awk '"'"'$1 == "FRAME" && $2 == 2'"'"' "$1" | grep -c toc_send_im)" -ge 8 ]' _ "$SERVER_LOG" \
  || fail "expected eight messages, saw: $(ims_of 2)"
after="$(date +%H:%M)"
sleep 1.5
seen="$(ims_of 2)"
# {time} is the local time of each event: the minute the day started or
# the next one.
for time in $(printf '%s\n' "$seen" | grep -oE ' at [0-9]{2}:[0-9]{2}' | cut -c5-); do
  [ "$time" = "$before" ] || [ "$time" = "$after" ] \
    || fail "a message says $time, not $before or $after: $seen"
done
expected=""
for event in "signed on" "is back" "is no longer idle" "signed off"; do
  for to in alice carol; do
    expected+="$(send_im "$to" "Bob Smith $event at TT:TT")"$'\n'
  done
done
expect_same "the messages of Bob's day" "${expected%$'\n'}" \
  "$(printf '%s\n' "$seen" | sed -E 's/ at [0-9]{2}:[0-9]{2}/ at TT:TT/')"
# Every change in the same words, the ones not chosen as well.
expect_same "the log's lines of Bob's day" "brindle.presence: Bob Smith signed on; message
brindle.presence: Bob Smith went away (no notification)
brindle.presence: Bob Smith is back; message
brindle.presence: Bob Smith went idle (no notification)
brindle.presence: Bob Smith is no longer idle; message
brindle.presence: Bob Smith signed off; message" \
  "$(grep '^brindle\.presence: ' "$LOG" | sed -E 's/; message (sent to|to) .*/; message/')"
kill -TERM "$BOT_PID"
wait_bot

step "an unknown event word: exit 2, the word named"
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=alice" "start=1" "Notify=signon,leaves" \
  "Server=127.0.0.1:$PORT"
start_bot
wait_bot
[ "$BOT_STATUS" = 2 ] || fail "expected exit status 2 for an unknown Notify word, got $BOT_STATUS"
grep -q 'leaves' "$LOG" || fail "the log should name the unknown word: $(cat "$LOG")"

step "a recipient list that names nobody: exit 2, the box named"
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=," "start=1" "Server=127.0.0.1:$PORT"
start_bot
wait_bot
[ "$BOT_STATUS" = 2 ] || fail "expected exit status 2 for User=\",\", got $BOT_STATUS"
grep -q 'Person To Msg" names no recipient' "$LOG" \
  || fail "the log should say no recipient is named: $(cat "$LOG")"
step "PASS"
