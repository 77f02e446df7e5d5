#!/bin/bash
# Builds the Debian package: a Release tree installed under /usr, built with
# Debian's hardening flags, packed by CPack. Prints the package's path.
#   scripts/build-deb.sh [BUILD_DIR]
# BUILD_DIR: build-deb in the source tree by default; a relative one is
# taken from the current folder.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
# An absolute path from here on: the build runs in the source tree.
dir="$(realpath -m -- "${1:-$source_dir/build-deb}")"
cd "$source_dir"
jobs="${BRINDLE_JOBS:-$(nproc)}"

# Debian's own flags (fortify, stack protector, relro, bindnow), as a package
# of the distribution is built.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
cflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBRINDLE_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$dir" -j"$jobs" >&2
rm -f "$dir"/brindle_*.deb
(cd "$dir" && cpack -G DEB >&2)
ls "$dir"/brindle_*.deb
