#!/bin/bash
# Minimizing hides the window into the tray; a click on the icon brings it
# back, in its normal state and in front, and takes the icon away. Twice:
# the left button, then the right.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/common_values.sh"

start_display
start_window_manager
start_tray
prepare_program
start_app

# The program's icon in the tray host's panel: "x y" of its centre on the
# screen, nothing while it is not there.
tray_icon_center() {
  local panel
  panel="$(xwininfo -root -tree | awk '/"panel": \("panel" "trayer"\)/ { print $1; exit }')"
  [ -n "$panel" ] || return 1
  xwininfo -id "$panel" -tree | awk '/"Brindle": \("brindle" "Brindle"\)/ {
    split($(NF - 1), size, "x"); split($NF, place, "+")
    printf "%d %d\n", place[2] + size[1] / 2, place[3] + size[2] / 2; exit }'
}
icon_shown() {
  [ -n "$(tray_icon_center)" ]
}
window_viewable() {
  xwininfo -id "$WID" | grep -q "Map State: IsViewable"
}
icon_gone() {
  ! icon_shown
}

icon_shown && fail "the tray shows the program's icon before the window was minimized"

for button in 1 3; do
  step "minimize"
  xdotool windowminimize "$WID"
  wait_until 10 icon_shown || fail "expected the icon in the tray after minimizing; the tray holds none"
  wait_until 10 sh -c '! xwininfo -id "$1" | grep -q "Map State: IsViewable"' _ "$WID" \
    || fail "expected the window hidden after minimizing; it is still on screen"

  set -- $(tray_icon_center)
  if [ "$button" = 1 ]; then
    step "pointer over the icon and a middle click: the window stays hidden"
    xdotool mousemove "$1" "$2" sleep 0.3 click 2
    sleep 1
    window_viewable && fail "the window came back on a mere pointer movement or a middle click"
    icon_shown || fail "the icon went away on a mere pointer movement or a middle click"
  fi
  step "click the tray icon at $1,$2 with button $button"
  xdotool mousemove "$1" "$2" click "$button"
  wait_until 10 window_viewable || fail "expected the window back on screen after the click on the icon; it stays hidden"
  wait_until 10 sh -c '! xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN' _ "$WID" \
    || fail "expected the window in its normal state; it is still minimized ($(xprop -id "$WID" _NET_WM_STATE))"
  wait_until 10 sh -c '[ "$(xdotool getactivewindow)" = "$1" ]' _ "$WID" \
    || fail "expected the window in front (active) after restoring; the active window is $(xdotool getactivewindow)"
  wait_until 10 icon_gone || fail "expected the tray icon gone after restoring; it is still there"
  xdotool mousemove 10 10
done
step "PASS"
