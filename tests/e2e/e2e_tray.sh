#!/bin/bash
# Minimizing hides the window into the tray: off the screen, off the task
# bar, and the icon in the tray host. A left click, a right click and a
# double click on the icon each bring the window back, in its normal state
# and in front, and take the icon away; a pointer resting on the icon and a
# middle click do not. Closing the window with a tray present still ends the
# program, and with "Save Settings" off it writes nothing.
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
icon_gone() {
  ! icon_shown
}
window_viewable() {
  xwininfo -id "$WID" | grep -q "Map State: IsViewable"
}
window_unmapped() {
  xwininfo -id "$WID" | grep -q "Map State: IsUnMapped"
}
# The state the window manager recorded (Normal, Iconic); Withdrawn when it
# has none, as for a window that is neither on screen nor on the task bar.
window_state_is() {
  local out
  out="$(xprop -id "$WID" WM_STATE 2>/dev/null)" || return 1
  if [ "$1" = Withdrawn ]; then
    ! grep -q 'window state' <<<"$out"
  else
    grep -q "window state: $1" <<<"$out"
  fi
}
on_task_bar() {
  xprop -root _NET_CLIENT_LIST | grep -qi "$(printf '0x%x' "$WID")\\b"
}

wait_until 10 window_state_is Normal || fail "the window manager did not take the window"
icon_shown && fail "the tray shows the program's icon before the window was minimized"

round=0
for click in "click 1" "click 3" "click --repeat 2 --delay 60 1"; do
  round=$((round + 1))
  step "minimize ($round)"
  xdotool windowminimize "$WID"
  wait_until 10 icon_shown || fail "expected the icon in the tray after minimizing; the tray holds none"
  wait_until 10 window_unmapped || fail "expected the window hidden after minimizing; it is still on screen"
  wait_until 10 window_state_is Withdrawn \
    || fail "expected the hidden window withdrawn (off the task bar); $(xprop -id "$WID" WM_STATE)"
  on_task_bar && fail "the hidden window is still listed on the task bar"

  set -- $(tray_icon_center)
  if [ "$round" = 1 ]; then
    step "pointer over the icon and a middle click: the window stays hidden"
    xdotool mousemove "$1" "$2" sleep 0.3 click 2
    sleep 1
    window_viewable && fail "the window came back on a mere pointer movement or a middle click"
    icon_shown || fail "the icon went away on a mere pointer movement or a middle click"
  fi
  step "'$click' on the tray icon at $1,$2"
  # shellcheck disable=SC2086 # the click's words are xdotool arguments
  xdotool mousemove "$1" "$2" $click
  wait_until 10 window_viewable || fail "expected the window back on screen after '$click' on the icon; it stays hidden"
  wait_until 10 window_state_is Normal \
    || fail "expected the window in the normal state after '$click'; $(xprop -id "$WID" WM_STATE)"
  wait_until 10 sh -c '! xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN' _ "$WID" \
    || fail "expected the window in its normal state; it is still minimized ($(xprop -id "$WID" _NET_WM_STATE))"
  wait_until 10 on_task_bar || fail "expected the restored window on the task bar again"
  wait_until 10 sh -c '[ "$(xdotool getactivewindow)" = "$1" ]' _ "$WID" \
    || fail "expected the window in front (active) after '$click'; the active window is $(xdotool getactivewindow)"
  wait_until 10 icon_gone || fail "expected the tray icon gone after '$click'; it is still there"
  xdotool mousemove 10 10
done

step "close with a tray present and Save Settings off"
close_app
[ -z "$(settings_file)" ] || fail "closing with Save Settings off wrote $(settings_file)"
step "PASS"
