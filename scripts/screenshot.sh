#!/bin/bash
# Takes a picture of Brindle's window on a virtual display.
#   scripts/screenshot.sh [brindle-binary] [output.png]
# Defaults: build/src/brindle (built when missing) and docs/window.png.
# The program runs from a scratch copy, so no settings file of a developer's
# build shows up in the picture.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BIN="${1:-$ROOT/build/src/brindle}"
OUT="${2:-$ROOT/docs/window.png}"

for tool in Xvfb xdotool xdpyinfo import; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (see scripts/packages.sh)" >&2; exit 1; }
done
if [ ! -x "$BIN" ]; then
  cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLE_TESTS=OFF >/dev/null
  cmake --build "$ROOT/build" --target brindle -j"$(nproc)"
  BIN="$ROOT/build/src/brindle"
fi

SCRATCH="$(mktemp -d /tmp/brindle-shot.XXXXXX)"
XVFB_PID="" APP_PID=""
cleanup() {
  local pid
  for pid in $APP_PID $XVFB_PID; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

export HOME="$SCRATCH/home" XDG_CONFIG_HOME="$SCRATCH/config" XDG_CACHE_HOME="$SCRATCH/cache" \
  XDG_DATA_HOME="$SCRATCH/data" XDG_RUNTIME_DIR="$SCRATCH/xdg"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$SCRATCH/app"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM || true

# A display number of its own, high up and chosen at random, so that it
# does not take over the display of anything else running here.
for _ in $(seq 20); do
  n=$((200 + RANDOM % 700))
  { [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; } && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >"$SCRATCH/xvfb.log" 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 100); do
    kill -0 "$XVFB_PID" 2>/dev/null || break
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
  done
  kill -0 "$XVFB_PID" 2>/dev/null && xdpyinfo >/dev/null 2>&1 && break
  kill "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=""
done
[ -n "$XVFB_PID" ] || { echo "screenshot: no virtual display could be started" >&2; exit 1; }

cp "$BIN" "$SCRATCH/app/brindle"
"$SCRATCH/app/brindle" >"$SCRATCH/app.log" 2>&1 &
APP_PID=$!
WID="$(timeout 20 xdotool search --sync --onlyvisible --name '^Brindle$' | head -n1)"

# Take pictures until two in a row agree: the window has finished painting.
previous=""
for _ in $(seq 40); do
  import -window "$WID" "$SCRATCH/shot.png"
  sum="$(md5sum <"$SCRATCH/shot.png")"
  [ "$sum" = "$previous" ] && break
  previous="$sum"
  sleep 0.1
done
mkdir -p "$(dirname "$OUT")"
cp "$SCRATCH/shot.png" "$OUT"
echo "screenshot: $OUT"
