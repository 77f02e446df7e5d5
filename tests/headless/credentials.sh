#!/bin/bash
# The service's password from systemd's credentials, as a unit with
# LoadCredential=password:... hands it over: $CREDENTIALS_DIRECTORY/password
# comes before --password-file and PW; one that is there but cannot be used
# ends the service (exit 2) naming it; a folder without it changes nothing.
# The desktop's keyring is never asked: PW naming it is an error.
#   credentials.sh <brindle> <brindled> <toc_test_server> <label_probe> <SP0000.wav>
source "$(dirname "$0")/service_lib.sh"

start_server '{m 1\ng Friends\nb Bob Smith\n}'
CREDENTIALS="$SCRATCH/credentials"
mkdir -p "$CREDENTIALS"
printf '%s\n' "not the password" >"$SCRATCH/wrong-password"

# Starts the service with $CREDENTIALS_DIRECTORY set to $1 and the options
# that follow.
start_with_credentials() {
  local folder="$1"
  shift
  export CREDENTIALS_DIRECTORY="$folder"
  start_bot "$@"
  unset CREDENTIALS_DIRECTORY
}

# The service ended by itself with 2, saying $1 (a fixed string), and made no
# connection: nothing was tried.
expect_refused_start() {
  wait_bot
  [ "$BOT_STATUS" = 2 ] || fail "expected exit status 2, got $BOT_STATUS: $(cat "$LOG")"
  grep -qF -- "$1" "$LOG" || fail "the log should say: $1; it says: $(cat "$LOG")"
  [ "$(accepted)" = "$connections" ] || fail "a connection was made although the service could not start"
}

step "the credential wins over --password-file and PW"
write_settings "bot=$BOT_NAME" "PW=not the password" "User=$RECIPIENT" "start=1" \
  "Server=127.0.0.1:$PORT"
printf '%s\n' "$PASSWORD" >"$CREDENTIALS/password"
start_with_credentials "$CREDENTIALS" --password-file "$SCRATCH/wrong-password"
wait_payload 1 'toc_init_done\x00'
payloads_of 1 | head -n1 | grep -qxE -- "$(signon_pattern "$ROASTED")" \
  || fail "the sign-on did not use the credential: $(payloads_of 1 | head -n1)"
grep -qxF "brindle.settings: Password read from the credential $CREDENTIALS/password" "$LOG" \
  || fail "the log should say where the password came from: $(cat "$LOG")"
stop_bot
cat "$LOG" >"$SCRATCH/all.log"

step "a folder without the credential: --password-file, then PW, as without one"
mkdir -p "$SCRATCH/other-credentials"
printf '%s\n' "something else" >"$SCRATCH/other-credentials/token"
printf '%s\n' "$PASSWORD" >"$SCRATCH/password"
start_with_credentials "$SCRATCH/other-credentials" --password-file "$SCRATCH/password"
wait_payload 2 'toc_init_done\x00'
payloads_of 2 | head -n1 | grep -qxE -- "$(signon_pattern "$ROASTED")" \
  || fail "the sign-on did not use the password file: $(payloads_of 2 | head -n1)"
stop_bot
cat "$LOG" >>"$SCRATCH/all.log"
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$RECIPIENT" "start=1" \
  "Server=127.0.0.1:$PORT"
start_with_credentials "$SCRATCH/other-credentials"
wait_payload 3 'toc_init_done\x00'
payloads_of 3 | head -n1 | grep -qxE -- "$(signon_pattern "$ROASTED")" \
  || fail "the sign-on did not use PW: $(payloads_of 3 | head -n1)"
grep -q 'Password read from' "$LOG" && fail "PW was taken for a credential or file: $(cat "$LOG")"
stop_bot
cat "$LOG" >>"$SCRATCH/all.log"
connections="$(accepted)"

step "an empty credential: exit 2, the credential named, no fall-back to PW"
: >"$CREDENTIALS/password"
start_with_credentials "$CREDENTIALS"
expect_refused_start "No password in the credential $CREDENTIALS/password"
# A line end alone is no password either.
printf '\n' >"$CREDENTIALS/password"
start_with_credentials "$CREDENTIALS"
expect_refused_start "No password in the credential $CREDENTIALS/password"

step "a credential that cannot be read: exit 2, the credential named"
rm -f "$CREDENTIALS/password"
mkdir "$CREDENTIALS/password"
start_with_credentials "$CREDENTIALS"
expect_refused_start "Cannot read the credential $CREDENTIALS/password ("
rmdir "$CREDENTIALS/password"
ln -s "$SCRATCH/nowhere" "$CREDENTIALS/password"
start_with_credentials "$CREDENTIALS"
expect_refused_start "Cannot read the credential $CREDENTIALS/password ("
rm -f "$CREDENTIALS/password"

step "PW kept in the desktop's keyring: exit 2, saying what to do; the credential still works"
write_settings "bot=$BOT_NAME" "PW=keyring:Brindle/$BOT_NAME" "User=$RECIPIENT" "start=1" \
  "Server=127.0.0.1:$PORT"
start_bot
expect_refused_start "is kept in the desktop's keyring (keyring:Brindle/$BOT_NAME), which the service does not read"
grep -qF "$PROGRAM_DIR/Config.ini" "$LOG" || fail "the message should name the settings file: $(cat "$LOG")"
grep -qF "~/.config/brindle/password" "$LOG" || fail "the message should name the credential's file: $(cat "$LOG")"
printf '%s\n' "$PASSWORD" >"$CREDENTIALS/password"
start_with_credentials "$CREDENTIALS"
wait_payload 4 'toc_init_done\x00'
payloads_of 4 | head -n1 | grep -qxE -- "$(signon_pattern "$ROASTED")" \
  || fail "the sign-on did not use the credential: $(payloads_of 4 | head -n1)"
stop_bot
cat "$LOG" >>"$SCRATCH/all.log"

step "the password is in no log line, plain or roasted"
if grep -qF -- "$PASSWORD" "$SCRATCH/all.log" || grep -qF -- "$ROASTED" "$SCRATCH/all.log"; then
  fail "the log holds the password"
fi
step "PASS"
