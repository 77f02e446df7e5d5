#!/bin/bash
# The network goes away and comes back. The service runs in a network
# namespace of its own and reaches the server, in another, through a veth
# pair and the route over it. The server ends the connection and the route
# is removed for 20 s: every attempt then fails at once with "Network
# unreachable", and each failure leads to the next attempt. Once the route is
# back, the bot signs on again by itself.
#   unreachable.sh <brindle> <brindled> <toc_test_server> <label_probe> <SP0000.wav>
#
# The script runs itself again in a private network namespace. Where none can
# be made (not root, namespaces or veth links refused) it is skipped (77),
# unless BRINDLE_REQUIRE_ALL_TESTS=1 asks for every test to run: then it fails.
if [ "${BRINDLE_PRIVATE_NETNS:-0}" != 1 ]; then
  skip() {
    if [ "${BRINDLE_REQUIRE_ALL_TESTS:-0}" = 1 ]; then
      echo "FAIL [unreachable]: $1 (BRINDLE_REQUIRE_ALL_TESTS=1 allows no skip)" >&2
      exit 1
    fi
    echo "SKIP [unreachable]: $1"
    exit 77
  }
  for tool in unshare nsenter ip; do
    command -v "$tool" >/dev/null || skip "$tool is missing (see scripts/packages.sh)"
  done
  unshare -n sh -c 'ip link set lo up && ip link add probe0 type veth peer name probe1' 2>/dev/null \
    || skip "no private network namespace with a veth pair can be made here (needs root: unshare -n)"
  BRINDLE_PRIVATE_NETNS=1 exec unshare -n "$0" "$@"
fi

source "$(dirname "$0")/service_lib.sh"

SERVER_ADDRESS=10.9.0.1
BOT_ADDRESS=10.9.0.2
ROUTE=10.9.0.0/24

step "two namespaces joined by a veth pair: the server's (this one) and the bot's"
ip link set lo up || fail "cannot bring up the loopback link"
ip link add brs0 type veth peer name brb0 || fail "cannot make the veth pair"
# The bot's namespace is held by a process that only waits.
unshare -n sleep 600 &
HOLDER_PID=$!
track_pid "$HOLDER_PID"
wait_until 5 sh -c '[ "$(readlink "/proc/$1/ns/net")" != "$(readlink /proc/self/ns/net)" ]' _ "$HOLDER_PID" \
  || fail "the bot's namespace was not made"
BOT_NET=(nsenter -t "$HOLDER_PID" -n)
ip link set brb0 netns "$HOLDER_PID" || fail "cannot move the link into the bot's namespace"
"${BOT_NET[@]}" sh -c 'ip link set lo up && ip link set brb0 up && ip addr add "$1/24" dev brb0' \
  _ "$BOT_ADDRESS" || fail "cannot set up the bot's side"
ip link set brs0 up && ip addr add "$SERVER_ADDRESS/24" dev brs0 || fail "cannot set up the server's side"
BOT_PREFIX=("${BOT_NET[@]}")

# Whether a connection from the bot's namespace to the server fails at once
# with "Network unreachable".
unreachable_now() {
  local said
  said="$("${BOT_NET[@]}" timeout 5 bash -c 'exec 3<>"/dev/tcp/$1/$2"' _ "$SERVER_ADDRESS" "$PORT" 2>&1)"
  printf '%s\n' "$said" | grep -qi 'network is unreachable'
}

step "signed on through the route"
start_server '{m 1\ng Friends\nb Bob Smith\n}' "" --listen-address "$SERVER_ADDRESS"
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$RECIPIENT" "start=1" \
  "Server=$SERVER_ADDRESS:$PORT"
start_bot
wait_payload 1 'toc_init_done\x00' 20

step "the route goes away and the server ends the connection"
"${BOT_NET[@]}" ip route del "$ROUTE" dev brb0 || fail "cannot remove the route"
outage_started="$(date +%s)"
unreachable_now || fail "without the route a connection should fail at once with 'Network unreachable'"
server_command close
wait_until 10 grep -qE 'Connection lost \(closed by the server\); trying again in 2 s \(attempt 1\)$' "$LOG" \
  || fail "the bot did not see the connection end"
wait_until 10 grep -qi 'unreachable' "$LOG" \
  || fail "the next attempt should have failed with 'Network unreachable'"

[ "$(grep -c 'Closed by the server' "$LOG")" = 0 ] \
  || fail "the loss was logged twice (a line of its own beside its retry): $(cat "$LOG")"

step "20 s later the route comes back: the bot signs on again by itself"
left="$((outage_started + 20 - $(date +%s)))"
[ "$left" -gt 0 ] && sleep "$left"
"${BOT_NET[@]}" ip route add "$ROUTE" dev brb0 || fail "cannot put the route back"
"${BOT_NET[@]}" ip route get "$SERVER_ADDRESS" >/dev/null || fail "the route did not come back"
wait_payload 2 'toc_init_done\x00' 40
log_has_line 'GREETING 2 FLAPON\x0d\x0a\x0d\x0a' || fail "the new attempt did not start with the greeting"
payloads_of 2 | head -n1 | grep -qxE -- "$(signon_pattern "$ROASTED")" \
  || fail "the sign-on command: expected $(signon_pattern "$ROASTED") (a pattern), seen $(payloads_of 2 | head -n1)"
# Attempts at about 2, 6 and 14 s fell into the outage; each failure
# announced the next attempt.
failed="$(log_count 'unreachable.*; trying again in [0-9]+ s \(attempt [0-9]+\)$')"
[ "$failed" -ge 2 ] \
  || fail "expected at least two unreachable attempts, each announcing the next (the program output below)"
step "PASS"
