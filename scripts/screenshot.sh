#!/bin/bash
# Takes a picture of Brindle's window on a virtual display.
#   scripts/screenshot.sh [--history] [brindle-binary] [output.png]
# Defaults: build/src/brindle (built when missing) and docs/window.png.
# --history: the presence history dialog's 7 days over a made-up week
# (scripts/history-demo.py) instead, by default into docs/history.png.
# The program runs from a scratch copy, so no settings file of a developer's
# build shows up in the picture. Without the display tools of
# scripts/packages.sh it stops with status 77 (1 under ./test.sh).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
HISTORY=0
if [ "${1:-}" = "--history" ]; then
  HISTORY=1
  shift
fi
BIN="${1:-$ROOT/build/src/brindle}"
if [ "$HISTORY" = 1 ]; then
  OUT="${2:-$ROOT/docs/history.png}"
else
  OUT="${2:-$ROOT/docs/window.png}"
fi
# The output's folder as the caller meant it, before the scratch HOME.
mkdir -p "$(dirname "$OUT")"
OUT="$(cd "$(dirname "$OUT")" && pwd)/$(basename "$OUT")"

source "$ROOT/tests/support/desktop.sh"
need_tools xdotool import md5sum
[ "$HISTORY" = 0 ] || need_tools python3
if [ ! -x "$BIN" ]; then
  cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLE_TESTS=OFF >/dev/null
  cmake --build "$ROOT/build" --target brindle -j"$(nproc)"
  BIN="$ROOT/build/src/brindle"
fi

start_display

mkdir -p "$SCRATCH/app"
cp "$BIN" "$SCRATCH/app/brindle"
ARGS=()
if [ "$HISTORY" = 1 ]; then
  python3 "$ROOT/scripts/history-demo.py" "$SCRATCH/history.sqlite"
  ARGS=(--history-file "$SCRATCH/history.sqlite")
fi
"$SCRATCH/app/brindle" "${ARGS[@]}" >"$SCRATCH/app.log" 2>&1 &
APP_PID=$!
track_pid "$APP_PID"
WID="$(timeout 20 xdotool search --sync --onlyvisible --pid "$APP_PID" --name '^Brindle$' | head -n1)" || true
[ -n "$WID" ] || fail "the window did not come up: $(cat "$SCRATCH/app.log")"
if [ "$HISTORY" = 1 ]; then
  # History > Show history..., from the keyboard, as a user would; then
  # from the buddy box on to the range, and its next choice: 7 days.
  xdotool windowfocus --sync "$WID"
  xdotool key alt+s
  sleep 0.5
  xdotool key Return
  WID="$(timeout 20 xdotool search --sync --all --onlyvisible --pid "$APP_PID" --name '^Brindle history$' | head -n1)" || true
  [ -n "$WID" ] || fail "the history dialog did not come up: $(cat "$SCRATCH/app.log")"
  xdotool windowfocus --sync "$WID"
  sleep 0.5
  xdotool key Tab Down
fi

# Take pictures until two in a row agree: the window has finished painting.
previous=""
for _ in $(seq 40); do
  import -window "$WID" "$SCRATCH/shot.png"
  sum="$(md5sum <"$SCRATCH/shot.png")"
  [ "$sum" = "$previous" ] && break
  previous="$sum"
  sleep 0.1
done
cp "$SCRATCH/shot.png" "$OUT"
echo "screenshot: $OUT"
