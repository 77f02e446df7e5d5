#!/usr/bin/env bash
# The long run: 100,000 sign-on and sign-off updates over 10 minutes with 100
# connect/disconnect cycles against the storm client built with
# AddressSanitizer (LeakSanitizer reports at its exit). Prints the client's
# peak memory after the first minute and at the end, and the sanitizers'
# verdict. Not a test.
#
#   bench/soak.sh            the full run (10 minutes)
#   bench/soak.sh --quick    10,000 updates, 10 cycles, 1 minute (first
#                            figure after 6 seconds)
#   bench/soak.sh --plain    the same against the Release client, for memory
#                            figures without the sanitizer's own overhead
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
UPDATES=100000 CYCLES=100 DURATION=600 WARMUP=60
PLAIN=0
for arg in "$@"; do
  case "$arg" in
    --quick) UPDATES=10000 CYCLES=10 DURATION=60 WARMUP=6 ;;
    --plain) PLAIN=1 ;;
    *) echo "usage: $0 [--quick] [--plain]" >&2; exit 2 ;;
  esac
done

# shellcheck source=../scripts/packages.sh
. "$ROOT/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}"

if [ "$PLAIN" = 1 ]; then
  BUILD="$ROOT/build-bench"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF -DBRINDLE_BENCH=ON >/dev/null
else
  BUILD="$ROOT/build-bench-asan"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLE_SANITIZE=ON \
    -DBRINDLE_TESTS=OFF -DBRINDLE_BENCH=ON >/dev/null
fi
cmake --build "$BUILD" -j2 --target storm_client storm_server >/dev/null

LOG="$BUILD/bench/soak-client.log"
# A small quarantine: freed memory is held back only briefly, so the peak
# levels off in the first minute the way the program's own memory does.
export ASAN_OPTIONS="detect_leaks=1:quarantine_size_mb=16:malloc_context_size=20"
export UBSAN_OPTIONS="print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen
echo "Long run, $(date -u '+%Y-%m-%d %H:%M UTC'), $( [ "$PLAIN" = 1 ] && echo Release || echo ASan+UBSan ) client; load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$BUILD/bench/storm_server" --soak --client "$BUILD/bench/storm_client" --updates "$UPDATES" \
  --cycles "$CYCLES" --duration "$DURATION" --warmup "$WARMUP" --log "$LOG"
