#!/bin/bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each one for a
# bounded time on a scratch copy of its seed corpus, after replaying every
# kept regression input.
#   fuzz/run.sh                 # 12 s per target
#   fuzz/run.sh --seconds 600   # a longer run
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=12
if [ "${1:-}" = "--seconds" ]; then SECONDS_PER_TARGET="$2"; fi

BUILD=build-fuzz
CXX=clang++ CC=clang cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLE_FUZZ=ON \
  -DBRINDLE_TESTS=OFF -DBRINDLE_WERROR=OFF >/dev/null
cmake --build "$BUILD" --target fuzzers -j"$(nproc)"

WORK="$(mktemp -d /tmp/brindle-fuzz.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
status=0
for exe in "$BUILD"/fuzz/*_fuzz; do
  name="$(basename "$exe")"
  seeds="fuzz/corpus/$name"
  regressions="fuzz/regressions/$name"
  mkdir -p "$WORK/$name"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$WORK/$name"/ 2>/dev/null || true
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    echo "-- $name: replaying regression inputs"
    "$exe" -runs=0 "$regressions"/* >"$WORK/$name.replay.log" 2>&1 || {
      cat "$WORK/$name.replay.log"; status=1; }
  fi
  echo "-- $name: ${SECONDS_PER_TARGET}s"
  if ! "$exe" -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$WORK/$name-" "$WORK/$name" >"$WORK/$name.log" 2>&1; then
    tail -50 "$WORK/$name.log"
    mkdir -p "$regressions"
    cp "$WORK/$name"-* "$regressions"/ 2>/dev/null || true
    echo "!! $name found a failure; its input was kept in $regressions" >&2
    status=1
  else
    grep -E '^#[0-9]+.*DONE' "$WORK/$name.log" | tail -1 || true
  fi
done
exit $status
