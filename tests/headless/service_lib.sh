# shellcheck shell=bash
# Shared by the scripts that run the headless service like a user runs it,
# with no display, against the scripted server. Sourced with the script's
# own arguments in place:
#   source service_lib.sh     (the script was run as
#                              script.sh <brindle> <brindled> <toc_test_server> <label_probe> <SP0000.wav>)
# Brings the end-to-end library (tests/e2e/lib.sh) and the common values,
# a scratch copy of the program with brindled beside it (so that
# "brindle --headless" hands over to it), and the helpers below.
BRINDLED_BIN="$2"
set -- "$1" "$3" "$4" "$5"
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/common_values.sh"

# No credential of the caller's service manager reaches the service.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM CREDENTIALS_DIRECTORY
[ -x "$BRINDLED_BIN" ] || fail "program not built: $BRINDLED_BIN"

prepare_program
cp "$BRINDLED_BIN" "$PROGRAM_DIR/brindled"
# The program output that fail() shows.
LOG="$SCRATCH/app.log"
ROASTED="$(roast "$PASSWORD")"
# A command (and its arguments) the service is started through, e.g. nsenter
# into another network namespace; none by default.
BOT_PREFIX=()

# Starts the service in the background with the given options; BOT_PID.
start_bot() {
  : >"$LOG"
  "${BOT_PREFIX[@]}" "$PROGRAM_DIR/brindle" --headless "$@" >>"$LOG" 2>&1 &
  BOT_PID=$!
  track_pid "$BOT_PID"
}

# Waits for the service to end by itself; its exit status in BOT_STATUS.
wait_bot() {
  wait_until 10 sh -c '! kill -0 "$1"' _ "$BOT_PID" || fail "the service did not end: $(cat "$LOG")"
  wait "$BOT_PID"
  BOT_STATUS=$?
  forget_pid "$BOT_PID"
}

# Ends the service with SIGTERM; it must end with status 0.
stop_bot() {
  kill -TERM "$BOT_PID"
  wait_bot
  [ "$BOT_STATUS" = 0 ] || fail "expected exit status 0 on SIGTERM, got $BOT_STATUS"
}

# The connections the server has taken.
accepted() {
  grep -c '^ACCEPT ' "$SERVER_LOG" || true
}

# The milliseconds after the server's start at which the line $1 (whole, as
# the server's log writes it) came, from the server's times log; empty when
# it has not. (Through the environment: awk -v would undo the escapes.)
server_time_of() {
  WANTED="$1" awk '{ t = $1; sub(/^[0-9]+ /, "") } $0 == ENVIRON["WANTED"] { print t; exit }' \
    "$SCRATCH/server.times"
}

# The same for the first data frame of connection $1 whose payload is $2.
server_time_of_payload() {
  CONNECTION="$1" WANTED="$2" awk '{ t = $1; sub(/^[0-9]+ /, "") }
    $1 == "FRAME" && $2 == ENVIRON["CONNECTION"] && $3 == 2 {
      sub(/^FRAME [0-9]+ 2 [0-9]+ /, ""); if ($0 == ENVIRON["WANTED"]) { print t; exit } }' \
    "$SCRATCH/server.times"
}

# The number of lines of the service's log that match the extended regular
# expression $1.
log_count() {
  grep -cE -- "$1" "$LOG" || true
}

# A message as the server's log shows it: toc_send_im to $1 with text $2.
send_im() {
  printf 'toc_send_im %s "%s"\0' "$1" "$(printf '%s' "<HTML>$2</HTML>" | toc_escape)" | log_escape
}

# The same as an auto-response (a reply to a command): " auto" after the
# message.
auto_response() {
  printf 'toc_send_im %s "%s" auto\0' "$1" "$(printf '%s' "<HTML>$2</HTML>" | toc_escape)" \
    | log_escape
}
