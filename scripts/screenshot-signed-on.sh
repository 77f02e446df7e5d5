#!/bin/bash
# Takes a picture of Brindle's window signed on to the project's scripted
# test server, with a list, buddies online and away, a quiet group and a
# buddy with rules of its own; or, with --rule-dialog, of the rule dialog of
# that buddy, opened from the keyboard (Shift+F10 in the Set Up tree).
#   scripts/screenshot-signed-on.sh [--rule-dialog] [build-folder] [output.png]
# Defaults: build/ (the programs and the test server built there) and
# docs/rules.png, or docs/ruledialog.png. Everything runs in a scratch
# folder on a virtual display; nothing reaches a network but loopback.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
DIALOG=0
if [ "${1:-}" = "--rule-dialog" ]; then
  DIALOG=1
  shift
fi
BUILD="${1:-$ROOT/build}"
if [ "$DIALOG" = 1 ]; then
  OUT="${2:-$ROOT/docs/ruledialog.png}"
else
  OUT="${2:-$ROOT/docs/rules.png}"
fi
mkdir -p "$(dirname "$OUT")"
OUT="$(cd "$(dirname "$OUT")" && pwd)/$(basename "$OUT")"

source "$ROOT/tests/e2e/lib.sh" "$BUILD/src/brindle" "$BUILD/tests/e2e/toc_test_server" \
  "$BUILD/tests/e2e/label_probe" "$ROOT/resources/SP0000.wav"
need_tools xdotool import md5sum

start_display
start_window_manager
start_server '{m 1\ng Friends\nb Bob Smith\nb amy\ng Work Mates\nb Lou\nb kim lee\n}'
prepare_program
write_settings "bot=MyBot" "PW=a password" "User=Alice Liddell" "start=1" "Set=1" \
  "Server=127.0.0.1:$PORT" "[Group Work Mates]" "Notify=none" "[Buddy Bob Smith]" \
  "User=alice, {buddy}" "Msg={buddy} {event} at {time}"
start_app --login
dismiss_notice
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O '
server_command 'send UPDATE_BUDDY:amy:T:0:1700000000:0: OU'
server_command 'send UPDATE_BUDDY:Lou:T:0:1700000000:12: O '
sleep 1

SHOT="$WID"
FRAME=()
if [ "$DIALOG" = 1 ]; then
  # In the Set Up tree, the first row (Friends) closed and opened again,
  # Bob Smith in it; its context menu from the keyboard, and its first item.
  set -- $(control_place tvwSetup)
  click_at "$(($1 + 40))" "$(($2 + 10))"
  for key in Home Left Right; do
    xdotool key "$key"
    sleep 0.3
  done
  # The tree's type-ahead finds the buddy.
  xdotool type --delay 50 -- "Bob"
  sleep 0.5
  xdotool key shift+F10
  sleep 0.5
  xdotool key Down Return
  SHOT=""
  for _ in $(seq 200); do
    SHOT="$(xdotool search --all --onlyvisible --pid "$APP_PID" --name '^Notifications for Bob Smith' \
      2>/dev/null | head -n1)"
    [ -n "$SHOT" ] && break
    sleep 0.1
  done
  [ -n "$SHOT" ] || fail "the rule dialog for Bob Smith did not come up"
  # With the window manager's frame: the title names the buddy.
  FRAME=(-frame)
  sleep 1
fi

# Take pictures until two in a row agree: the window has finished painting.
previous=""
for _ in $(seq 40); do
  import "${FRAME[@]}" -window "$SHOT" "$SCRATCH/shot.png"
  sum="$(md5sum <"$SCRATCH/shot.png")"
  [ "$sum" = "$previous" ] && break
  previous="$sum"
  sleep 0.1
done
cp "$SCRATCH/shot.png" "$OUT"
echo "screenshot: $OUT"
