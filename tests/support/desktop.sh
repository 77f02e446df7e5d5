# shellcheck shell=bash
# A private desktop for the tests that need a real display, a tray or sound,
# and for scripts/screenshot.sh. Sourced, never run:
#   source tests/support/desktop.sh
#   start_display; start_window_manager; start_tray; start_sound
#
# Sourcing it isolates the environment (a scratch folder for HOME and the XDG
# folders, no session variables of the caller's desktop) and arranges that
# every process started through it is stopped again, newest first, by its PID
# when the script ends. The script chooses its own shell options; everything
# here works with and without `set -e`.
#
# Set by sourcing:   SCRATCH (removed at the end), STARTED_PIDS
# Set by start_*:    DISPLAY, XVFB_PID, WM_PID, TRAYER_PID, PULSE_PID, PULSE_SERVER
# A script may define its own fail() after sourcing; the helpers here call it.

DESKTOP_NAME="$(basename "$0" .sh)"
DESKTOP_LIB_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SCRATCH="$(mktemp -d "/tmp/brindle-${DESKTOP_NAME}.XXXXXX")"
STARTED_PIDS=()

fail() {
  echo "FAIL [$DESKTOP_NAME]: $*" >&2
  exit 1
}

# --- processes ----------------------------------------------------------------

# Remembers a process to stop at the end.
track_pid() {
  STARTED_PIDS+=("$1")
}

# A process that has ended and been waited for leaves the list, so its
# number, which the system may give to another process, is never signalled.
forget_pid() {
  local kept=() pid
  for pid in "${STARTED_PIDS[@]}"; do
    [ "$pid" = "$1" ] || kept+=("$pid")
  done
  STARTED_PIDS=("${kept[@]}")
}

# Stops every process started, the newest first (the program before the tray
# host, the tray host before the display), then removes the scratch folder.
stop_started() {
  local i
  for ((i = ${#STARTED_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${STARTED_PIDS[$i]}" 2>/dev/null || true
  done
  for ((i = ${#STARTED_PIDS[@]} - 1; i >= 0; i--)); do
    wait "${STARTED_PIDS[$i]}" 2>/dev/null || true
  done
  STARTED_PIDS=()
  rm -rf "$SCRATCH"
}
trap stop_started EXIT
trap 'exit 130' INT TERM HUP

# --- waiting and tools ----------------------------------------------------------

# Waits up to $1 seconds (decimals allowed) for the command that follows to
# succeed, trying it every tenth of a second and once more at the end.
wait_until() {
  local tenths i
  tenths="$(awk -v s="$1" 'BEGIN { printf "%d", s * 10 }')"
  shift
  for ((i = 0; i < tenths; i++)); do
    if "$@" >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  "$@" >/dev/null 2>&1
}

# The tools come from scripts/packages.sh (./test.sh installs them). Without
# one, a run by hand is skipped (exit 77); under ./test.sh, which sets
# BRINDLE_REQUIRE_ALL_TESTS=1, it fails.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null && continue
    if [ "${BRINDLE_REQUIRE_ALL_TESTS:-}" = 1 ]; then
      echo "FAIL [$DESKTOP_NAME]: $tool is missing, and ./test.sh requires every test to run (see scripts/packages.sh)" >&2
      exit 1
    fi
    echo "SKIP [$DESKTOP_NAME]: $tool is missing (see scripts/packages.sh)"
    exit 77
  done
}

# --- the environment ------------------------------------------------------------

# No real home, config or runtime folder is touched, and nothing of the
# caller's desktop session (display, bus, sound server) is reached.
export HOME="$SCRATCH/home" XDG_CONFIG_HOME="$SCRATCH/config" XDG_CACHE_HOME="$SCRATCH/cache" \
  XDG_DATA_HOME="$SCRATCH/data" XDG_RUNTIME_DIR="$SCRATCH/xdg"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS \
  SESSION_MANAGER XDG_SESSION_TYPE XDG_CURRENT_DESKTOP || true
# Until start_sound runs a sound server of our own, programs find none.
export PULSE_SERVER="unix:$SCRATCH/no-sound-server"
# In a sanitizer build, leaks of the system's own libraries are not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$DESKTOP_LIB_DIR/lsan.supp"

# --- the desktop ----------------------------------------------------------------

# A virtual display. Xvfb picks a free display number itself and reports it
# (-displayfd): no number is guessed, so no other run's display is taken
# over. -noreset: without it the server resets whenever its last client
# leaves, and a client that connects during the reset is refused.
start_display() {
  need_tools Xvfb xdpyinfo
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$SCRATCH/display" \
    >"$SCRATCH/xvfb.log" 2>&1 &
  XVFB_PID=$!
  track_pid "$XVFB_PID"
  wait_until 20 test -s "$SCRATCH/display" \
    || fail "Xvfb did not start: $(cat "$SCRATCH/xvfb.log")"
  DISPLAY=":$(head -n1 "$SCRATCH/display")"
  export DISPLAY
  export QT_QPA_PLATFORM=xcb
  wait_until 20 xdpyinfo || fail "display $DISPLAY does not answer: $(cat "$SCRATCH/xvfb.log")"
}

# Openbox: frames, minimizing, polite closing, the active window.
start_window_manager() {
  need_tools openbox xprop
  openbox --sm-disable >"$SCRATCH/openbox.log" 2>&1 &
  WM_PID=$!
  track_pid "$WM_PID"
  # Ready once it has claimed the screen and announced itself.
  wait_until 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' \
    || fail "openbox did not start on $DISPLAY: $(cat "$SCRATCH/openbox.log")"
}

# A tray host at the screen's bottom right corner; ready once its panel
# window is up to embed icons.
start_tray() {
  need_tools trayer xwininfo
  trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel \
    --height 32 >"$SCRATCH/trayer.log" 2>&1 &
  TRAYER_PID=$!
  track_pid "$TRAYER_PID"
  wait_until 20 sh -c 'xwininfo -root -tree | grep -q "\"panel\": (\"panel\" \"trayer\")"' \
    || fail "trayer did not start on $DISPLAY: $(cat "$SCRATCH/trayer.log")"
}

# A user-mode sound server with one null sink ("nullsink"); its monitor
# records what is played. norewinds=1: without it a recording of the monitor
# loses audio. PULSE_SERVER is exported before any client starts: the toolkit
# connects once and never retries.
start_sound() {
  need_tools pulseaudio pactl
  mkdir -p "$SCRATCH/pulse"
  chmod 700 "$SCRATCH/pulse"
  pulseaudio --daemonize=no --system=false --exit-idle-time=-1 --disallow-exit -n \
    --use-pid-file=no --disable-shm=true --log-target=stderr \
    --load="module-null-sink sink_name=nullsink norewinds=1 rate=44100 channels=2" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$SCRATCH/pulse/native" \
    >"$SCRATCH/pulse.log" 2>&1 &
  PULSE_PID=$!
  track_pid "$PULSE_PID"
  export PULSE_SERVER="unix:$SCRATCH/pulse/native"
  wait_until 20 pactl info || fail "the sound server did not start: $(tail -n 5 "$SCRATCH/pulse.log")"
  pactl set-default-sink nullsink >/dev/null 2>&1 || true
}

# The whole desktop, in the order that works: display, window manager, tray
# host, sound server.
start_desktop() {
  start_display
  start_window_manager
  start_tray
  start_sound
}
