#!/bin/bash
# The project's screenshot script takes a real picture of the window: the
# client area and the status line, the white panel, the banner.
#   screenshot.sh <brindle binary> <source folder>
set -euo pipefail
BIN="$1"
ROOT="$2"
command -v identify >/dev/null || { echo "FAIL: identify is missing: run ./test.sh, which installs it" >&2; exit 1; }
OUT="$(mktemp -d /tmp/brindle-shot-test.XXXXXX)"
trap 'rm -rf "$OUT"' EXIT

"$ROOT/scripts/screenshot.sh" "$BIN" "$OUT/window.png" >/dev/null

size="$(identify -format '%w %h' "$OUT/window.png")"
[ "$size" = "481 353" ] || { echo "FAIL: the picture is $size, not 481 x 353 (client area and status line)" >&2; exit 1; }
pixel() { convert "$OUT/window.png" -format "%[pixel:p{$1,$2}]" info:; }
# The white panel between the message box and the online tree.
case "$(pixel 168 270)" in white | "srgb(255,255,255)") ;; *) echo "FAIL: no white panel at 168,270: $(pixel 168 270)" >&2; exit 1 ;; esac
# The banner's blue band left of its text.
IFS=', ' read -r r _ b < <(pixel 122 45 | sed 's/^[a-z]*(//; s/)$//'; echo) || true
[ "$b" -gt $((r + 40)) ] && [ "$b" -gt 80 ] \
  || { echo "FAIL: no blue banner at 122,45: $(pixel 122 45)" >&2; exit 1; }
colours="$(identify -format '%k' "$OUT/window.png")"
[ "$colours" -gt 50 ] || { echo "FAIL: only $colours colours: nothing drawn" >&2; exit 1; }
echo "ok: the window's picture is $size with $colours colours"
