#!/bin/bash
# Runs the service as its unit does (settings in ~/.config/brindle, the
# password as a credential) against the scripted test server, has a buddy
# sign on and go away, and prints the service's log: the sample of the
# README's "Run it as a service". The scratch HOME reads as /home/me and the
# credential folder as the one systemd gives the user unit.
#   scripts/sample-log.sh [build-folder]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
set -- "$BUILD/src/brindle" "$BUILD/src/brindled" "$BUILD/tests/e2e/toc_test_server" \
  "$BUILD/tests/e2e/label_probe" "$ROOT/resources/SP0000.wav"
set +e
source "$ROOT/tests/headless/service_lib.sh"
set -e

start_server '{m 1\ng Friends\nb Bob Smith\nb amy\n}'
mkdir -p "$XDG_CONFIG_HOME/brindle" "$SCRATCH/credentials"
printf '%s\r\n' "[General]" "bot=MyBot" "User=MyScreenName" "start=1" \
  "Server=127.0.0.1:$PORT" >"$XDG_CONFIG_HOME/brindle/Config.ini"
chmod 600 "$XDG_CONFIG_HOME/brindle/Config.ini"
printf '%s\n' "$PASSWORD" >"$SCRATCH/credentials/password"
chmod 600 "$SCRATCH/credentials/password"

: >"$LOG"
CREDENTIALS_DIRECTORY="$SCRATCH/credentials" "$PROGRAM_DIR/brindled" >>"$LOG" 2>&1 &
BOT_PID=$!
track_pid "$BOT_PID"
wait_payload 1 'toc_init_done\x00'
wait_until 10 grep -q 'Signed on;' "$LOG" || fail "no sign-on in the log: $(cat "$LOG")"
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O '
wait_until 10 grep -q 'Bob Smith signed on' "$LOG" || fail "no sign-on of Bob Smith: $(cat "$LOG")"
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: OU'
wait_until 10 grep -q 'Bob Smith went away' "$LOG" || fail "Bob Smith did not go away: $(cat "$LOG")"
stop_bot
sed -e "s|$HOME|/home/me|g" -e "s|$XDG_CONFIG_HOME|/home/me/.config|g" \
  -e "s|$SCRATCH/credentials|/run/user/1000/credentials/brindle.service|g" "$LOG"
