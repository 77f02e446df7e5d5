#!/bin/bash
# Builds the Debian package (scripts/build-deb.sh) and checks it the way a
# distribution would: lintian without errors (and no warning beyond the ones
# the README explains), the desktop entry, the AppStream metadata and the man
# page validated, every file in the package list, root ownership, and the
# program unpacked into a scratch root answering --version with no display.
#   scripts/package-check.sh [BUILD_DIR]
# BUILD_DIR: build-deb in the source tree by default; a relative one is
# taken from the current folder.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
dir="$(realpath -m -- "${1:-$source_dir/build-deb}")"
cd "$source_dir"

# lintian warnings left on purpose; README.md ("Install the package") says why.
ALLOWED_WARNINGS=(
)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in lintian desktop-file-validate appstreamcli dpkg-deb dpkg-shlibdeps man groff; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/packages.sh lists its package)"
done

scratch="$(mktemp -d /tmp/brindle-package.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

echo "-- building the package"
deb="$(scripts/build-deb.sh "$dir")"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
[ "$(basename "$deb")" = "brindle_${version}_${arch}.deb" ] || fail "package name $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Package)" = brindle ] || fail "Package field"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version field: $(dpkg-deb -f "$deb" Version)"
depends="$(dpkg-deb -f "$deb" Depends)"
# Computed from the program by dpkg-shlibdeps: the C library, Qt, libpulse,
# libsodium, SQLite (the history), QtKeychain (the window's keyring).
for lib in libc6 libqt6core6 libqt6widgets6 libqt6network6 libpulse0 libsodium23 libsqlite3-0 libqt6keychain1; do
  [[ ", $depends," == *", $lib "* ]] || fail "Depends lacks $lib: $depends"
done
# The history uses SQLite itself: nothing of Qt SQL is needed.
[[ "$depends" != *libqt6sql6* ]] || fail "Depends names Qt SQL: $depends"
[[ "$(dpkg-deb -f "$deb" Recommends)" == *pulseaudio* ]] || fail "Recommends names no sound server"
echo "ok: $(basename "$deb"), Depends: $depends"
# apt resolves the dependencies from this machine's package lists (nothing
# is installed or fetched).
apt-get install --simulate --no-install-recommends "$deb" >"$scratch/apt.txt" 2>&1 \
  || fail "apt cannot install the package:"$'\n'"$(cat "$scratch/apt.txt")"
grep -q "^Inst brindle " "$scratch/apt.txt" || fail "apt would not install brindle: $(cat "$scratch/apt.txt")"
echo "ok: apt-get install --simulate $(basename "$deb")"

echo "-- lintian"
lintian --info --pedantic --tag-display-limit 0 "$deb" >"$scratch/lintian.txt" 2>&1 || true
cat "$scratch/lintian.txt"
grep -E '^E: ' "$scratch/lintian.txt" && fail "lintian reports errors"
while read -r tag; do
  allowed=0
  for a in "${ALLOWED_WARNINGS[@]}"; do [ "$tag" = "$a" ] && allowed=1; done
  [ "$allowed" = 1 ] || fail "lintian warning $tag is not among the explained ones"
done < <(sed -n 's/^W: [^ ]*: \([^ ]*\).*/\1/p' "$scratch/lintian.txt" | sort -u)
echo "ok: lintian, no errors and no unexplained warnings"

echo "-- the file list"
dpkg-deb -c "$deb" >"$scratch/contents.txt"
owners="$(awk '{print $2}' "$scratch/contents.txt" | sort -u)"
[ "$owners" = "root/root" ] || fail "files not owned by root/root: $owners"
appid="$(awk '{print $6}' "$scratch/contents.txt" | sed -n 's|^\./usr/share/applications/\(.*\)\.desktop$|\1|p')"
[ "$(echo "$appid" | wc -w)" = 1 ] || fail "expected one desktop entry, found: $appid"
expect=(
  "-rwxr-xr-x ./usr/bin/brindle"
  "-rwxr-xr-x ./usr/libexec/brindle/brindled"
  "-rw-r--r-- ./usr/share/applications/$appid.desktop"
  "-rw-r--r-- ./usr/share/metainfo/$appid.metainfo.xml"
  "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/brindle.svg"
  "-rw-r--r-- ./usr/share/brindle/SP0000.wav"
  "-rw-r--r-- ./usr/lib/systemd/user/brindle.service"
  "-rw-r--r-- ./usr/lib/systemd/system/brindle@.service"
  "-rw-r--r-- ./usr/share/man/man1/brindle.1.gz"
  "-rw-r--r-- ./usr/share/doc/brindle/copyright"
  "-rw-r--r-- ./usr/share/doc/brindle/changelog.gz"
)
for size in 16 22 24 32 48 64 128; do
  expect+=("-rw-r--r-- ./usr/share/icons/hicolor/${size}x${size}/apps/brindle.png")
done
for entry in "${expect[@]}"; do
  mode="${entry%% *}"
  path="${entry#* }"
  awk -v m="$mode" -v p="$path" '$1 == m && $6 == p { found = 1 } END { exit !found }' \
    "$scratch/contents.txt" || fail "the package lacks $path with mode $mode"
done
echo "ok: ${#expect[@]} files, all root/root"

echo "-- unpacked into a scratch root"
root="$scratch/root"
dpkg -x "$deb" "$root"
desktop="$root/usr/share/applications/$appid.desktop"
metainfo="$root/usr/share/metainfo/$appid.metainfo.xml"
manpage="$root/usr/share/man/man1/brindle.1.gz"

desktop-file-validate "$desktop" >"$scratch/desktop.txt" 2>&1 || true
[ ! -s "$scratch/desktop.txt" ] || fail "desktop-file-validate:"$'\n'"$(cat "$scratch/desktop.txt")"
echo "ok: desktop-file-validate $appid.desktop"

appstreamcli validate --no-net --pedantic --explain "$metainfo" || fail "appstreamcli validate"
grep -q "<id>$appid</id>" "$metainfo" || fail "the metadata's id is not $appid"
grep -q "<launchable type=\"desktop-id\">$appid.desktop</launchable>" "$metainfo" \
  || fail "the metadata does not launch $appid.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata has no release $version"
echo "ok: appstreamcli validate --no-net $appid.metainfo.xml"

gzip -dc "$manpage" >"$scratch/brindle.1"
groff -ww -man -z "$scratch/brindle.1" >"$scratch/groff.txt" 2>&1
[ ! -s "$scratch/groff.txt" ] || fail "groff -ww:"$'\n'"$(cat "$scratch/groff.txt")"
LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$manpage" \
  >/dev/null 2>"$scratch/man.txt"
[ ! -s "$scratch/man.txt" ] || fail "man --warnings:"$'\n'"$(cat "$scratch/man.txt")"
grep -q "Brindle $version" "$scratch/brindle.1" || fail "the man page does not name version $version"
echo "ok: man page brindle(1), no groff warnings"

out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/brindle" --version 2>&1)" \
  || fail "the unpacked program failed on --version: $out"
[ "$out" = "Brindle $version" ] || fail "the unpacked program printed '$out'"
echo "ok: the unpacked program without a display: $out"
# The headless mode hands over to brindled beside the unpacked program: a
# settings file that is not there ends it with exit status 2.
status=0
out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/brindle" --headless \
  --settings "$scratch/no-such-file" 2>&1)" || status=$?
[ "$status" = 2 ] && printf '%s\n' "$out" | grep -qF "No settings file at $scratch/no-such-file" \
  || fail "the unpacked program's headless mode: exit $status, '$out'"
echo "ok: the unpacked program hands --headless over to brindled"
echo "== package checks passed: $deb"
