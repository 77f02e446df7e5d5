#!/bin/bash
# The owner's one-shot watches and messages left, with the real service and
# a restart of it in between: next and tell asked of the first run are told
# by the second when the buddies come (the message at the buddy's compact
# name, its text escaped as typed, the owner told it was delivered), once:
# neither a later sign-on nor a third run tells them again, and the log says
# what was told but never the message's text.
#   errands.sh <brindle> <brindled> <toc_test_server> <label_probe> <SP0000.wav>
source "$(dirname "$0")/service_lib.sh"

need_tools date

OWNER="alice"
start_server '{m 1\ng Friends\nb Bob Smith\nb Carol Jones\n}'
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$OWNER" "start=1" "Msg=Ping {buddy}" \
  "Server=127.0.0.1:$PORT"
HISTORY="$SCRATCH/state/history.sqlite"

owner_says() {
  server_command "send IM_IN:$OWNER:F:$1"
}
bob_signs_on() {
  server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O '
  wait_payload "$1" "$(send_im "$OWNER" 'Ping Bob Smith')" 60
}
carol_signs_on() {
  server_command 'send UPDATE_BUDDY:Carol Jones:T:0:1700000000:0: O '
  wait_payload "$1" "$(send_im "$OWNER" 'Ping Carol Jones')" 60
}
both_sign_off() {
  server_command 'send UPDATE_BUDDY:Bob Smith:F:0:0:0:   '
  server_command 'send UPDATE_BUDDY:Carol Jones:F:0:0:0:   '
}
# How many times connection $1 sent the data frame $2 (escaped).
sent_count() {
  payloads_of "$1" | grep -cxF -- "$2" || true
}
has_sent() {
  [ "$(sent_count "$1" "$2")" -ge "$3" ]
}
# Waits until connection $1 sent the data frame $2 at least $3 times.
wait_sent() {
  wait_until 60 has_sent "$1" "$2" "$3" \
    || fail "expected '$2' $3 times on connection $1 within 60s: $(payloads_of "$1")"
}

TEXT='see you &lt;at 8&gt; &amp; bring the map'
WATCHED="$(send_im "$OWNER" 'Bob Smith is online now.')"
DELIVERED="$(send_im "$OWNER" 'Delivered your message to Carol Jones.')"

step "next and tell asked of the first run"
start_bot --verbose --history-file "$HISTORY"
wait_payload 1 'toc_init_done\x00'
before="$(date '+%Y-%m-%d %H:%M')"
owner_says '<HTML>next Bob Smith</HTML>'
owner_says "<HTML>tell carol jones $TEXT</HTML>"
wait_payload 1 "$(auto_response "$OWNER" 'I will tell you when Bob Smith is next online.')" 60
wait_payload 1 \
  "$(auto_response "$OWNER" 'I will pass your message to Carol Jones when they are next online.')" 60
after="$(date '+%Y-%m-%d %H:%M')"
owner_says '<HTML>tell</HTML>'
wait_payload 1 "$(auto_response "$OWNER" 'Waiting messages: Carol Jones.')" 60
stop_bot

step "the second run tells them when the buddies come, once"
start_bot --verbose --history-file "$HISTORY"
wait_payload 2 'toc_init_done\x00'
owner_says '<HTML>next</HTML>'
wait_payload 2 "$(auto_response "$OWNER" 'Watching: Bob Smith.')" 60
bob_signs_on 2
wait_payload 2 "$WATCHED" 60
carol_signs_on 2
# The time the message was left, in the minute it was read in.
passed_before="$(send_im CarolJones "Message from $OWNER ($before): $TEXT")"
passed_after="$(send_im CarolJones "Message from $OWNER ($after): $TEXT")"
# The owner hears of the delivery after the message went.
wait_payload 2 "$DELIVERED" 60
passed="$(sent_count 2 "$passed_before")"
if [ "$before" != "$after" ]; then
  passed=$((passed + $(sent_count 2 "$passed_after")))
fi
[ "$passed" = 1 ] \
  || fail "the message should reach Carol Jones once, saw: $(payloads_of 2 | grep -F CarolJones)"
# The buddies go and come again: nothing is told twice. Bob's third
# sign-on message is the last automatic message asked for: whatever the
# second sign-ons would have told went before it.
both_sign_off
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O '
server_command 'send UPDATE_BUDDY:Carol Jones:T:0:1700000000:0: O '
server_command 'send UPDATE_BUDDY:Bob Smith:F:0:0:0:   '
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O '
wait_sent 2 "$(send_im "$OWNER" 'Ping Bob Smith')" 3
owner_says '<HTML>next</HTML>'
wait_payload 2 "$(auto_response "$OWNER" 'No watches.')" 60
[ "$(sent_count 2 "$WATCHED")" = 1 ] || fail "the watch should be told once: $(payloads_of 2)"
[ "$(sent_count 2 "$DELIVERED")" = 1 ] || fail "the delivery should be told once: $(payloads_of 2)"
[ "$(log_count '^brindle\.commands.*Told alice that Bob Smith is online$')" = 1 ] \
  || fail "the log should say the watch was told, once: $(cat "$LOG")"
[ "$(log_count '^brindle\.commands.*Passed a message from alice to Carol Jones$')" = 1 ] \
  || fail "the log should say the message was passed on, once: $(cat "$LOG")"
if grep -qF 'bring the map' "$LOG"; then
  fail "the message's text is in the log: $(cat "$LOG")"
fi
stop_bot

step "a third run tells nothing"
start_bot --verbose --history-file "$HISTORY"
wait_payload 3 'toc_init_done\x00'
bob_signs_on 3
carol_signs_on 3
owner_says '<HTML>tell</HTML>'
wait_payload 3 "$(auto_response "$OWNER" 'No waiting messages.')" 60
if payloads_of 3 | grep -qF -e 'is online now.' -e 'Message from' -e 'Delivered'; then
  fail "the third run told something again: $(payloads_of 3)"
fi
stop_bot

echo "PASS: errands"
