# Sourced by the real-display tests: a private virtual display with, on
# request, a window manager and a tray host. Everything started here is
# stopped again by its PID when the test ends.
#   source display.sh; start_display; start_window_manager; start_tray
set -euo pipefail

SCRATCH="$(mktemp -d /tmp/brindle-xvfb.XXXXXX)"
STARTED_PIDS=()

stop_started() {
  local i
  for ((i = ${#STARTED_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${STARTED_PIDS[$i]}" 2>/dev/null || true
    wait "${STARTED_PIDS[$i]}" 2>/dev/null || true
  done
  rm -rf "$SCRATCH"
}
trap stop_started EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Waits up to $1 tenths of a second for the command that follows to succeed.
wait_until() {
  local tenths="$1"
  shift
  local i
  for ((i = 0; i < tenths; i++)); do
    if "$@" >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# The tools come from scripts/packages.sh; a test run without them fails.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing: run ./test.sh, which installs it"
  done
}

# No real home, config or runtime folder is touched.
export HOME="$SCRATCH/home" XDG_CONFIG_HOME="$SCRATCH/config" XDG_CACHE_HOME="$SCRATCH/cache" \
  XDG_DATA_HOME="$SCRATCH/data" XDG_RUNTIME_DIR="$SCRATCH/xdg"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS || true
export QT_QPA_PLATFORM=xcb
export PULSE_SERVER="unix:$SCRATCH/no-sound-server"
# In a sanitizer build: leaks of system libraries are not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp"

start_display() {
  need_tools Xvfb xdpyinfo
  # A display number of its own, high up and chosen at random: other test
  # runs on this machine start displays too, and a server whose number is
  # taken would quietly take over the other's socket. No reset: the server
  # would otherwise start over whenever its last client leaves, and refuse
  # whoever connects meanwhile.
  local n tries
  for tries in $(seq 20); do
    n=$((200 + RANDOM % 700))
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >"$SCRATCH/xvfb.log" 2>&1 &
    local pid=$!
    STARTED_PIDS+=("$pid")
    export DISPLAY=":$n"
    if wait_until 100 sh -c "kill -0 $pid && xdpyinfo" && kill -0 "$pid" 2>/dev/null; then
      return 0
    fi
  done
  fail "no virtual display could be started: $(cat "$SCRATCH/xvfb.log")"
}

start_window_manager() {
  need_tools openbox xprop
  openbox --sm-disable >"$SCRATCH/openbox.log" 2>&1 &
  STARTED_PIDS+=($!)
  # Ready once it has claimed the screen and announced itself.
  wait_until 100 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' \
    || fail "openbox did not start on $DISPLAY: $(cat "$SCRATCH/openbox.log")"
}

start_tray() {
  need_tools trayer xwininfo
  trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel \
    --height 32 >"$SCRATCH/trayer.log" 2>&1 &
  TRAYER_PID=$!
  STARTED_PIDS+=("$TRAYER_PID")
  wait_until 100 sh -c 'xwininfo -root -tree | grep -q "\"panel\": (\"panel\" \"trayer\")"' \
    || fail "trayer did not start on $DISPLAY: $(cat "$SCRATCH/trayer.log")"
}
