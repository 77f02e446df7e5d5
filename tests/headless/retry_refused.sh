#!/bin/bash
# The service started while its server is down: nothing listens on the port,
# so each attempt is refused, and the attempts come after a growing pause
# (2 s, 4 s, 8 s, each varied by up to 20%). After the third refusal the
# server starts on that port, and the next attempt signs on by itself.
#   retry_refused.sh <brindle> <brindled> <toc_test_server> <label_probe> <SP0000.wav>
source "$(dirname "$0")/service_lib.sh"

# Whether $2 seconds is a pause the N-th retry ($1) may announce: 2 s doubled
# N-1 times, +-20%, rounded to whole seconds as the log writes it.
announced_ok() {
  awk -v n="$1" -v s="$2" 'BEGIN { base = 2 * 2 ^ (n - 1)
    exit !(s >= int(base * 0.8 + 0.5) && s <= int(base * 1.2 + 0.5)) }'
}

# The log line of a refused attempt that announces retry $1.
refusal() {
  printf '^brindle.connection: Could not connect \\(connection refused\\); trying again in [0-9]+ s \\(attempt %s\\)$' "$1"
}

pick_unused_port
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$RECIPIENT" "start=1" \
  "Server=127.0.0.1:$PORT"

step "nothing listens on port $PORT: three attempts refused, each announcing the next"
start_bot
wait_until 30 sh -c '[ "$(grep -c "Could not connect" "$1")" -ge 3 ]' _ "$LOG" \
  || fail "expected three refused attempts within 30s"
third_refusal="$(date +%s%N)"
for attempt in 1 2 3; do
  line="$(grep -E -- "$(refusal "$attempt")" "$LOG")"
  [ "$(printf '%s\n' "$line" | grep -c .)" = 1 ] \
    || fail "expected one line announcing attempt $attempt after a refusal"
  seconds="$(printf '%s\n' "$line" | sed -E 's/.*trying again in ([0-9]+) s.*/\1/')"
  announced_ok "$attempt" "$seconds" \
    || fail "attempt $attempt announced after $seconds s; expected $((2 ** attempt)) s +-20%"
done
[ "$(log_count '^brindle.connection: Connecting to 127\.0\.0\.1:')" = 3 ] \
  || fail "expected exactly three connection attempts so far"
# One line per end: the refusal is said inside the line of its retry only.
[ "$(log_count '^brindle\.[a-z]+: Connection refused')" = 0 ] \
  || fail "a refusal was logged on a line of its own: $(cat "$LOG")"

step "the server starts on that port: the next attempt signs on by itself"
server_started="$(date +%s%N)"
start_server '{m 1\ng Friends\nb Bob Smith\n}' "$PORT"
wait_payload 1 'toc_init_done\x00' 20
# The pause before the fourth attempt is 8 s +-20% from the third refusal.
# The server's clock starts a moment after server_started, and the refusal
# was seen up to a tenth of a second late, so the figure errs short.
waited_ms="$(( (server_started - third_refusal) / 1000000 + $(server_time_of 'ACCEPT 1') ))"
[ "$waited_ms" -ge 5500 ] && [ "$waited_ms" -le 11000 ] \
  || fail "the fourth attempt came ${waited_ms} ms after the third refusal; expected 8 s +-20%"
[ "$(accepted)" = 1 ] || fail "expected one connection, the server took $(accepted)"
log_has_line 'GREETING 1 FLAPON\x0d\x0a\x0d\x0a' || fail "the attempt did not start with the greeting"
payloads_of 1 | head -n1 | grep -qxE -- "$(signon_pattern "$ROASTED")" \
  || fail "the sign-on command: expected $(signon_pattern "$ROASTED") (a pattern), seen $(payloads_of 1 | head -n1)"
expect_same "the sign-on's data frames" "$(printf '%s\n' 'toc_set_caps\x00' \
  'toc_add_buddy "BobSmith"\x00' 'toc_init_done\x00')" "$(payloads_of 1 2 | head -n 3)"
wait_until 5 grep -q '^brindle.connection: Signed on; 1 buddies listed$' "$LOG" \
  || fail "the log does not say the bot signed on"
step "PASS"
