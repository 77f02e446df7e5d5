#!/bin/bash
# Installs what is missing, checks the format, builds Brindle twice (normal with
# warnings as errors, and with AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs the whole test suite in both builds, builds and checks the Debian
# package, then the bounded fuzz runs.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

JOBS="$(nproc)"

echo "== format check"
mapfile -t sources < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
if [ ${#sources[@]} -gt 0 ]; then
  clang-format --dry-run --Werror "${sources[@]}"
fi

# Tests never write into the real home folder or a shared runtime folder.
SCRATCH="$(mktemp -d /tmp/brindle-test.XXXXXX)"
trap 'rm -rf "$SCRATCH"' EXIT
export HOME="$SCRATCH/home" XDG_CONFIG_HOME="$SCRATCH/config" XDG_CACHE_HOME="$SCRATCH/cache" \
  XDG_DATA_HOME="$SCRATCH/data" XDG_RUNTIME_DIR="$SCRATCH/xdg"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Nor the desktop's session bus, and so its keyring: the tests that need a
# bus start one of their own.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS || true
# This command installs every tool the tests need, so here a test that would
# skip for want of one fails instead (run by hand, it still skips).
export BRINDLE_REQUIRE_ALL_TESTS=1

run_suite() {
  local dir="$1"
  shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$JOBS"
  ctest --test-dir "$dir" --output-on-failure -j"$JOBS"
}

echo "== build and test"
run_suite build-test -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_WERROR=ON

echo "== build and test with AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_WERROR=ON -DBRINDLE_SANITIZE=ON

echo "== Debian package: build and check"
scripts/package-check.sh

if [ -x fuzz/run.sh ]; then
  echo "== bounded fuzz runs"
  fuzz/run.sh --seconds "${BRINDLE_FUZZ_SECONDS:-12}"
fi
echo "== all tests passed"
