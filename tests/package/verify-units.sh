#!/bin/bash
# The systemd units as `cmake --install` puts them: installs the build tree
# into a scratch root (DESTDIR) and checks that the units are there, start
# the installed program headless with the restart rules, load the password
# as the credential "password", and pass `systemd-analyze verify` without a
# word.
#   verify-units.sh BUILD_DIR INSTALL_PREFIX
# verify insists that ExecStart= names an existing program and that the man
# page of Documentation= opens, which the scratch root has at other paths:
# the copy verified differs from the installed unit only in ExecStart='s
# folder, and MANPATH points at the scratch root's man pages.
# Exit 77 (skip) where systemd-analyze is missing, unless
# BRINDLE_REQUIRE_ALL_TESTS=1 makes a skip a failure.
set -euo pipefail
build="$1"
prefix="$2"

skip() {
  if [ "${BRINDLE_REQUIRE_ALL_TESTS:-0}" = 1 ]; then
    echo "FAIL: would skip ($*), and BRINDLE_REQUIRE_ALL_TESTS=1" >&2
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
command -v systemd-analyze >/dev/null || skip "systemd-analyze is not installed (Debian package systemd)"
command -v man >/dev/null || skip "man is not installed (Debian package man-db), which verify needs"

scratch="$(mktemp -d /tmp/brindle-units.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
DESTDIR="$root" cmake --install "$build" >/dev/null

program="$prefix/bin/brindle"
[ -x "$root$program" ] || fail "the install tree has no program $program"
[ -f "$root$prefix/share/man/man1/brindle.1.gz" ] || fail "the install tree has no man page"

mkdir -p "$scratch/copy" "$scratch/runtime"
chmod 700 "$scratch/runtime"
check_unit() {
  local unit="$1" mode="$2" credential="$3"
  local installed="$root$prefix/lib/systemd/$unit"
  [ -f "$installed" ] || fail "the install tree has no $prefix/lib/systemd/$unit"
  local name
  name="$(basename "$unit")"
  grep -qx "ExecStart=$program --headless" "$installed" || fail "$name: ExecStart is not '$program --headless'"
  grep -qx "Restart=on-failure" "$installed" || fail "$name: no Restart=on-failure"
  grep -qx "RestartPreventExitStatus=2 3" "$installed" || fail "$name: no RestartPreventExitStatus=2 3"
  for key in NoNewPrivileges=yes ProtectSystem=strict ProtectHome=read-only PrivateTmp=yes; do
    grep -qx "$key" "$installed" || fail "$name: no $key"
  done
  grep -qx "LoadCredential=password:$credential" "$installed" \
    || fail "$name: no LoadCredential=password:$credential"

  local copy="$scratch/copy/$name"
  sed "s|^ExecStart=$program |ExecStart=$root$program |" "$installed" >"$copy"
  [ "$(diff "$installed" "$copy" | grep -c '^[<>]')" = 2 ] || fail "$name: the copy differs in more than ExecStart"

  local output status=0
  output="$(cd "$scratch" && XDG_RUNTIME_DIR="$scratch/runtime" MANPATH="$root$prefix/share/man" \
    systemd-analyze $mode verify "$copy" 2>&1)" || status=$?
  if [ "$status" -ne 0 ] || [ -n "$output" ]; then
    fail "systemd-analyze $mode verify $name (exit $status):"$'\n'"$output"
  fi
  echo "ok: $prefix/lib/systemd/$unit verified ($mode)"
}
check_unit user/brindle.service --user '%E/brindle/password'
check_unit system/brindle@.service --system '/etc/brindle/%i.password'
