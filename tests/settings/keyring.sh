#!/bin/bash
# Runs tst_keyring on a private session bus of its own, with scratch HOME and
# XDG folders, so that the user's keyring and session are never touched:
#   keyring.sh service <tst_keyring>      a real secret service: gnome-keyring-daemon,
#                                         its login keyring unlocked with a test password
#   keyring.sh none <tst_keyring>         a bus that can start no service at all
#   keyring.sh activatable <tst_keyring>  a stock session bus, which could start
#                                         gnome-keyring on demand: the program never does
#   keyring.sh hung <tst_keyring>         a program that owns the secret service's name
#                                         and never answers
# Exit 77 (skip) when a tool is missing, unless BRINDLE_REQUIRE_ALL_TESTS=1
# (./test.sh) makes that a failure.
set -euo pipefail
mode="$1"
test_program="$2"
name="keyring_$mode"

fail() {
  echo "FAIL [$name]: $*" >&2
  exit 1
}
need() {
  command -v "$1" >/dev/null && return 0
  if [ "${BRINDLE_REQUIRE_ALL_TESTS:-0}" = 1 ]; then
    fail "$1 is missing (Debian package $2), and ./test.sh requires every test to run"
  fi
  echo "SKIP [$name]: $1 is missing (Debian package $2; see scripts/packages.sh)"
  exit 77
}
need dbus-run-session dbus-bin
need dbus-daemon dbus-daemon
need dbus-send dbus-bin
case "$mode" in
service)
  need gnome-keyring-daemon gnome-keyring
  need secret-tool libsecret-tools
  ;;
activatable)
  need gnome-keyring-daemon gnome-keyring
  ;;
hung)
  /usr/bin/python3 -c 'import dbus' 2>/dev/null || {
    [ "${BRINDLE_REQUIRE_ALL_TESTS:-0}" = 1 ] && fail "python3-dbus is missing"
    echo "SKIP [$name]: python3-dbus is missing (see scripts/packages.sh)"
    exit 77
  }
  ;;
none) ;;
*) fail "unknown case $mode" ;;
esac

scratch="$(mktemp -d "/tmp/brindle-$name.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
  XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/xdg"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" \
  "$scratch/services"
chmod 700 "$XDG_RUNTIME_DIR"
# Nothing of the caller's session: QtKeychain picks its way by the desktop
# named here (none: the Secret Service).
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP DESKTOP_SESSION \
  KDE_FULL_SESSION GNOME_KEYRING_CONTROL || true
export BRINDLE_KEYRING="$mode" KEYRING_PASSWORD="test"

# A session bus like the stock one but with a folder of services that is
# empty: nothing is started on demand, a secret service only by hand.
cat >"$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$scratch/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
config=(--config-file="$scratch/bus.conf")
[ "$mode" = activatable ] && config=()

# Inside the bus's session: the secret service as the case wants it, the
# test, then what must hold afterwards.
cat >"$scratch/session.sh" <<'SESSION'
set -euo pipefail
owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true'
}
owner=""
case "$BRINDLE_KEYRING" in
service)
  # The first call on the bus starts the daemon with the login keyring made
  # and unlocked (printf: a line end would be part of the password).
  # It takes the name a moment after it returns.
  printf %s "$KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  for _ in $(seq 100); do owned && break; sleep 0.1; done
  owned || { echo "FAIL: gnome-keyring-daemon does not own org.freedesktop.secrets" >&2; exit 1; }
  # Unlocked: an item is stored and read back without any prompt.
  printf %s probe | secret-tool store --label=probe brindle-test probe
  [ "$(secret-tool lookup brindle-test probe)" = probe ] \
    || { echo "FAIL: the test keyring is not unlocked" >&2; exit 1; }
  secret-tool clear brindle-test probe
  ;;
hung)
  /usr/bin/python3 -c '
import dbus, sys, time
bus = dbus.SessionBus()
bus.request_name("org.freedesktop.secrets")
print("owned", flush=True)
time.sleep(600)' >"$SCRATCH_DIR/hung.out" &
  owner=$!
  for _ in $(seq 100); do owned && break; sleep 0.1; done
  owned || { echo "FAIL: the stand-in never owned org.freedesktop.secrets" >&2; exit 1; }
  ;;
esac
status=0
"$TEST_PROGRAM" || status=$?
if [ -n "$owner" ]; then
  kill "$owner" 2>/dev/null || true
  wait "$owner" 2>/dev/null || true
fi
if [ "$BRINDLE_KEYRING" = activatable ] && owned; then
  echo "FAIL: a secret service was started on demand" >&2
  exit 1
fi
exit "$status"
SESSION
SCRATCH_DIR="$scratch" TEST_PROGRAM="$test_program" \
  timeout 240 dbus-run-session "${config[@]}" -- bash "$scratch/session.sh" \
  2> >(grep -v 'Failed to set fd limit' >&2)
