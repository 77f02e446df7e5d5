#!/bin/bash
# Installs what is missing, builds Brindle and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLE_TESTS=OFF >/dev/null
cmake --build build --target brindle -j"$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found (DISPLAY is not set); Brindle needs a desktop session." >&2
  exit 1
fi
exec ./build/src/brindle "$@"
