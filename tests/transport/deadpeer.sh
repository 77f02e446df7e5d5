#!/bin/sh
# Runs the dead-peer test in a private network namespace with its own
# loopback link, which the test takes down. Where no namespace can be made
# (not root, or namespaces refused) the test is skipped (77), unless
# BRINDLE_REQUIRE_ALL_TESTS=1 asks for every test to run: then it fails.
test_bin="$1"
skip() {
  if [ "${BRINDLE_REQUIRE_ALL_TESTS:-0}" = 1 ]; then
    echo "FAIL: $1 (BRINDLE_REQUIRE_ALL_TESTS=1 allows no skip)" >&2
    exit 1
  fi
  echo "SKIP: $1"
  exit 77
}
command -v unshare >/dev/null || skip "unshare is missing (util-linux)"
command -v ip >/dev/null || skip "ip is missing (iproute2)"
unshare -n sh -c 'ip link set lo up' 2>/dev/null \
  || skip "no private network namespace can be made here (needs root: unshare -n)"
exec unshare -n sh -c 'ip link set lo up && BRINDLE_PRIVATE_NETNS=1 exec "$0"' "$test_bin"
