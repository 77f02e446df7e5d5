#!/bin/bash
# A server that takes the connection and then says nothing: 30 s after the
# attempt started without the sign-on done, the service drops the connection,
# says so in its log and tries again (2 s later, +-20%). The second connection
# is answered; once signed on, the bot stays past those 30 s.
#   signon_timeout.sh <brindle> <brindled> <toc_test_server> <label_probe> <SP0000.wav>
source "$(dirname "$0")/service_lib.sh"

start_server '{m 1\ng Friends\nb Bob Smith\n}' "" --mute 1
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$RECIPIENT" "start=1" \
  "Server=127.0.0.1:$PORT"

step "the server takes the connection and the greeting, and answers nothing"
start_bot
wait_until 10 log_has_line 'GREETING 1 FLAPON\x0d\x0a\x0d\x0a' \
  || fail "the bot did not connect and greet"

step "about 30 s later: the connection dropped by the bot, a new attempt"
wait_until 50 log_has_line 'ACCEPT 2' \
  || fail "no second connection within 50s of the first: the bot still waits on the silent server"
accept1="$(server_time_of 'ACCEPT 1')"
closed1="$(server_time_of 'CLOSED 1')"
accept2="$(server_time_of 'ACCEPT 2')"
[ -n "$closed1" ] && [ "$closed1" -le "$accept2" ] \
  || fail "the first connection was not closed before the second came"
[ "$((closed1 - accept1))" -ge 28000 ] && [ "$((closed1 - accept1))" -le 33000 ] \
  || fail "the silent connection was closed after $((closed1 - accept1)) ms; expected about 30 s"
[ "$((accept2 - accept1))" -ge 28000 ] && [ "$((accept2 - accept1))" -le 45000 ] \
  || fail "the second connection came $((accept2 - accept1)) ms after the first; expected 30 s and the 2 s pause"
wait_until 5 grep -qE -- 'No answer from the server during sign-on; trying again in 2 s \(attempt 1\)$' "$LOG" \
  || fail "the log should say there was no answer during the sign-on and announce attempt 1 in 2 s"

step "the second connection is answered: a complete sign-on"
wait_payload 2 'toc_init_done\x00' 15
log_has_line 'GREETING 2 FLAPON\x0d\x0a\x0d\x0a' || fail "the new attempt did not start with the greeting"
payloads_of 2 | head -n1 | grep -qxE -- "$(signon_pattern "$ROASTED")" \
  || fail "the sign-on command: expected $(signon_pattern "$ROASTED") (a pattern), seen $(payloads_of 2 | head -n1)"

step "signed on, the bot stays past 30 s from the start of its attempt"
# Waiting for nothing to happen: until 31 s after the second connection came.
init2="$(server_time_of_payload 2 'toc_init_done\x00')"
sleep "$(awk -v a="$accept2" -v i="$init2" 'BEGIN { r = (31000 - (i - a)) / 1000; print (r > 0 ? r : 0) }')"
[ "$(accepted)" = 2 ] || fail "the bot connected again although it was signed on"
log_has_line 'CLOSED 2' && fail "the signed-on connection was closed"
[ "$(log_count 'No answer from the server')" = 1 ] \
  || fail "a sign-on that completed was taken for one without an answer"
step "PASS"
