#!/bin/bash
# The project's screenshot script takes a real picture of the window: the
# client area and the status line, the white panel, the banner.
#   screenshot.sh <brindle binary> <source folder>
set -euo pipefail
source "$(dirname "$0")/../../support/desktop.sh"
need_tools identify convert
BIN="$1"
ROOT="$2"

# The script brings its own display; a skip for want of its tools passes on.
status=0
"$ROOT/scripts/screenshot.sh" "$BIN" "$SCRATCH/window.png" >/dev/null || status=$?
[ "$status" = 0 ] || exit "$status"

size="$(identify -format '%w %h' "$SCRATCH/window.png")"
[ "$size" = "481 375" ] || fail "the picture is $size, not 481 x 375 (menu bar, client area and status line)"
pixel() { convert "$SCRATCH/window.png" -format "%[pixel:p{$1,$2}]" info:; }
# The white panel between the message box and the online tree (the controls
# sit 22 pixels down, below the menu bar).
case "$(pixel 168 292)" in white | "srgb(255,255,255)") ;; *) fail "no white panel at 168,292: $(pixel 168 292)" ;; esac
# The banner's blue band left of its text.
IFS=', ' read -r r _ b < <(pixel 122 67 | sed 's/^[a-z]*(//; s/)$//'; echo) || true
[ "$b" -gt $((r + 40)) ] && [ "$b" -gt 80 ] || fail "no blue banner at 122,67: $(pixel 122 67)"
colours="$(identify -format '%k' "$SCRATCH/window.png")"
[ "$colours" -gt 50 ] || fail "only $colours colours: nothing drawn"
echo "ok: the window's picture is $size with $colours colours"
