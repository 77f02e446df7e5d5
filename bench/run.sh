#!/usr/bin/env bash
# The benchmarks in one command: builds in Release in build-bench and prints
# the table (also written to build-bench/bench/results.txt). Not a test: no
# figure here passes or fails anything.
#
#   bench/run.sh [--quick]
#
# --quick: fewer repetitions (a first look, not figures to record).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-bench"
BIN="$BUILD/bench"
REPS=5
STARTUP_REPS=9
MEMORY_REPS=3
PROBE_REPS=3
if [ "${1:-}" = "--quick" ]; then
  REPS=2 STARTUP_REPS=3 MEMORY_REPS=1 PROBE_REPS=1
fi

# shellcheck source=../scripts/packages.sh
. "$ROOT/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" xvfb xauth

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF -DBRINDLE_BENCH=ON >/dev/null
cmake --build "$BUILD" -j2 --target storm_client baseline_client storm_server \
  startup_app startup_bare startup_bench bench_tree brindled headless_memory bare_socket \
  brindle history_bench settings_bench update_bench queue_bench >/dev/null

SCRATCH=$(mktemp -d)
XVFB_PID=""
cleanup() {
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
  rm -rf "$SCRATCH"
}
trap cleanup EXIT
# Nothing the programs write lands in the real home or runtime folders.
mkdir -p "$SCRATCH/home" "$SCRATCH/xdg"
chmod 700 "$SCRATCH/xdg"
export HOME="$SCRATCH/home" XDG_RUNTIME_DIR="$SCRATCH/xdg" XDG_CONFIG_HOME="$SCRATCH/home/.config"
export XDG_CACHE_HOME="$SCRATCH/home/.cache"

OUT="$BIN/results.txt"
{
  echo "Brindle benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(awk '/MemTotal/ {printf "%.1f GiB", $2/1048576}' /proc/meminfo); load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$OUT"

echo "running the sign-on storm..." >&2
"$BIN/storm_server" --bin "$BIN" --sizes 1000,10000 --reps "$REPS" --probe-reps "$PROBE_REPS" \
  --window-sizes 1000,10000 | tee -a "$OUT"

# Start-up and memory under a display of their own; Xvfb picks a free
# number and writes it to the descriptor it is given.
echo "running start-up and memory under Xvfb..." >&2
exec 5>"$SCRATCH/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$SCRATCH/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 5>&-
for _ in $(seq 100); do
  [ -s "$SCRATCH/display" ] && break
  sleep 0.1
done
DISPLAY=":$(head -1 "$SCRATCH/display")" QT_QPA_PLATFORM=xcb \
  "$BIN/startup_bench" --bin "$BIN" --reps "$STARTUP_REPS" --memory-reps "$MEMORY_REPS" \
  | tee -a "$OUT"
kill "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null || true
XVFB_PID=""

echo | tee -a "$OUT"
echo "The headless bot signed on with 200 buddies, against a bare program holding one socket" | tee -a "$OUT"
"$BIN/headless_memory" --brindled "$BUILD/src/brindled" --bare "$BIN/bare_socket" \
  --reps "$MEMORY_REPS" 2>/dev/null | tee -a "$OUT"

echo | tee -a "$OUT"
echo "One update at a time: the headless bot's CPU and wake-ups per update" | tee -a "$OUT"
for history in "" "--no-history"; do
  "$BIN/update_bench" --brindled "$BUILD/src/brindled" --bare "$BIN/bare_socket" \
    --reps "$MEMORY_REPS" $history 2>/dev/null | grep '^UPDATE' | tee -a "$OUT"
done

echo | tee -a "$OUT"
echo "Buddy-list tree alone (bench/buddylist)" | tee -a "$OUT"
"$BIN/buddylist/bench_tree" | tee -a "$OUT"
echo | tee -a "$OUT"
echo "Presence history: a million events (bench/history)" | tee -a "$OUT"
"$BIN/history/history_bench" --brindle "$BUILD/src/brindle" --brindled "$BUILD/src/brindled" \
  --reps "$STARTUP_REPS" --dir "$SCRATCH" | tee -a "$OUT"
echo | tee -a "$OUT"
echo "Settings files of thousands of rule sections (bench/settings)" | tee -a "$OUT"
"$BIN/settings/settings_bench" --reps "$REPS" --dir "$SCRATCH" | tee -a "$OUT"
echo | tee -a "$OUT"
echo "The queue under 20 updates a second for ten minutes (bench/queue, simulated time)" | tee -a "$OUT"
for digest in 0 5; do
  "$BIN/queue/queue_bench" --digest "$digest" | tee -a "$OUT"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$OUT"
