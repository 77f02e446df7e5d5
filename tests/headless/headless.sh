#!/bin/bash
# The headless service as a user runs it: the real program with no display,
# against the scripted server.
#   headless.sh <brindle> <brindled> <toc_test_server> <label_probe> <SP0000.wav>
source "$(dirname "$0")/service_lib.sh"

start_server '{m 1\ng Friends\nb Bob Smith\nb amy\n}'

step "a missing key: exit 2, the key and the file named, no connection"
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "start=1" "Server=127.0.0.1:$PORT"
start_bot
wait_bot; status="$BOT_STATUS"
[ "$status" = 2 ] || fail "expected exit status 2, got $status: $(cat "$LOG")"
grep -q 'User' "$LOG" && grep -qF "$PROGRAM_DIR/Config.ini" "$LOG" \
  || fail "the log should name the missing key User and the file read: $(cat "$LOG")"
[ "$(accepted)" = 0 ] || fail "a connection was made although the settings were incomplete"

step "signed on with no display; a listed sign-on sends one message"
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$RECIPIENT" "start=1" "Sound=1" "Set=0" \
  "Server=127.0.0.1:$PORT"
cp "$PROGRAM_DIR/Config.ini" "$SCRATCH/settings-before"
start_bot
wait_payload 1 'toc_init_done\x00'
signon="$(payloads_of 1 | head -n1)"
printf '%s\n' "$signon" | grep -qxE -- "$(signon_pattern "$ROASTED")" \
  || fail "the sign-on command: expected $(signon_pattern "$ROASTED") (a pattern), seen $signon"
expected="$(printf '%s\n' 'toc_set_caps\x00' 'toc_add_buddy "BobSmith" "amy"\x00' \
  'toc_init_done\x00')"
expect_same "the sign-on's data frames" "$expected" "$(payloads_of 1 2 | head -n 3)"
# The process that runs is the core program alone: no GUI library, no
# platform plugin, no sound library, nothing of the desktop's keyring.
maps="$(cat "/proc/$BOT_PID/maps")"
if printf '%s\n' "$maps" | grep -qE 'libQt6(Gui|Widgets|DBus)|libqt6keychain|libsecret|libpulse|/platforms/'; then
  fail "the headless service loaded GUI or desktop libraries: $(printf '%s\n' "$maps" | grep -iE 'Qt6|pulse|platforms|secret' | awk '{print $6}' | sort -u)"
fi
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O '
wait_until 10 sh -c '[ "$(grep -c "toc_send_im" "$1")" -ge 1 ]' _ "$SERVER_LOG" \
  || fail "no message after a listed sign-on: $(cat "$LOG")"
grep -F 'toc_send_im' "$SERVER_LOG" | grep -qF "toc_send_im $RECIPIENT_COMPACT \"<HTML>" \
  || fail "the message went elsewhere: $(grep -F toc_send_im "$SERVER_LOG")"
grep -q "Bob Smith signed on; message sent to $RECIPIENT" "$LOG" \
  || fail "the log should say who signed on and to whom the message went: $(cat "$LOG")"

step "SIGTERM: the connection closed, exit 0 within a second"
kill -TERM "$BOT_PID"
wait_until 1 sh -c '! kill -0 "$1"' _ "$BOT_PID" || fail "still running a second after SIGTERM"
wait_bot; status="$BOT_STATUS"
[ "$status" = 0 ] || fail "expected exit status 0 after SIGTERM, got $status: $(cat "$LOG")"
wait_until 5 grep -q '^CLOSED 1$' "$SERVER_LOG" || fail "the server saw no close of the connection"
[ "$(grep -c 'toc_send_im' "$SERVER_LOG")" = 1 ] || fail "expected exactly one message"
cmp -s "$SCRATCH/settings-before" "$PROGRAM_DIR/Config.ini" || fail "the service changed its settings file"
cat "$LOG" >"$SCRATCH/all.log"

step "--server and --password-file win over the file"
write_settings "bot=$BOT_NAME" "PW=not the password" "User=$RECIPIENT" "start=1" \
  "Server=127.0.0.1:$(printf '%s' "$(( (PORT % 60000) + 1 ))")"
printf '%s\n' "$PASSWORD" >"$SCRATCH/password"
start_bot --server "127.0.0.1:$PORT" --password-file "$SCRATCH/password"
wait_payload 2 'toc_init_done\x00'
payloads_of 2 | head -n1 | grep -qxE -- "$(signon_pattern "$ROASTED")" \
  || fail "the sign-on did not use the password file: $(payloads_of 2 | head -n1)"
kill -TERM "$BOT_PID"
wait_bot; status="$BOT_STATUS"
[ "$status" = 0 ] || fail "expected exit status 0, got $status"
cat "$LOG" >>"$SCRATCH/all.log"

step "the server refuses the password: exit 3, no second attempt"
server_command 'config'
start_bot --password-file "$SCRATCH/password" --server "127.0.0.1:$PORT"
wait_until 10 sh -c '[ "$(grep -c "^ACCEPT " "$1")" -ge 3 ]' _ "$SERVER_LOG" || fail "no third connection"
wait_until 10 sh -c 'awk '"'"'$1 == "FRAME" && $2 == 3'"'"' "$1" | grep -q toc_signon' _ "$SERVER_LOG" \
  || fail "no sign-on command on the third connection"
server_command 'send ERROR:980'
wait_bot; status="$BOT_STATUS"
[ "$status" = 3 ] || fail "expected exit status 3 after error 980, got $status: $(cat "$LOG")"
# One line says it, the server's error with it.
[ "$(grep -ciE 'screen name or password|980' "$LOG")" = 1 ] || fail "the refusal should be one line: $(cat "$LOG")"
grep -qxF 'brindle.server (error): Wrong screen name or password; not trying again' "$LOG" \
  || fail "the refusal's line: $(cat "$LOG")"
sleep 2.5
[ "$(accepted)" = 3 ] || fail "the service tried again after the refusal"
cat "$LOG" >>"$SCRATCH/all.log"

step "the password is in no log line, plain or roasted"
if grep -qF -- "$PASSWORD" "$SCRATCH/all.log" || grep -qF -- "$ROASTED" "$SCRATCH/all.log"; then
  fail "the log holds the password"
fi
grep -q '^brindle.connection: Signed on; 2 buddies listed$' "$SCRATCH/all.log" \
  || fail "expected the sign-on line with the list size: $(cat "$SCRATCH/all.log")"
step "PASS"
