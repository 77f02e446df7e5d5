#!/bin/bash
# The program itself on a private display with openbox and a tray host,
# driven like a user: minimize, then a left, a right and a double click on
# the tray icon each bring the window back and take the icon away; closing
# the window ends the program and writes the settings only with
# "Save Settings" on.
#   tray.sh <brindle binary>
source "$(dirname "$0")/display.sh"
need_tools xdotool xprop xwininfo wmctrl
BIN="$1"
start_display
start_window_manager
start_tray

# The program runs from a folder of its own: its settings file lands there.
APP_DIR="$SCRATCH/app"
mkdir -p "$APP_DIR"
cp "$BIN" "$APP_DIR/brindle"
APP_PID=""

start_program() {
  "$APP_DIR/brindle" >>"$SCRATCH/app.log" 2>&1 &
  APP_PID=$!
  STARTED_PIDS+=("$APP_PID")
  WID="$(timeout 20 xdotool search --sync --onlyvisible --name '^Brindle$' | head -n1)"
  [ -n "$WID" ] || fail "the window did not come up: $(cat "$SCRATCH/app.log")"
  wait_until 50 window_state_is Normal || fail "the window manager did not take the window"
}

window_state_is() {
  local out
  out="$(xprop -id "$WID" WM_STATE 2>/dev/null)" || return 1
  if [ "$1" = Withdrawn ]; then
    ! grep -q 'window state' <<<"$out"
  else
    grep -q "window state: $1" <<<"$out"
  fi
}

map_state_is() {
  xwininfo -id "$WID" | grep -q "Map State: $1"
}

# The icon's window inside the tray host, empty when there is none.
tray_icon() {
  local tree
  tree="$(xwininfo -root -tree)"
  awk '/"panel": \("panel" "trayer"\)/ { depth = match($0, /[^ ]/); inpanel = 1; next }
       inpanel { d = match($0, /[^ ]/); if (d <= depth) exit
                 if ($0 ~ /"Brindle": \("brindle"/) { print $1; exit } }' <<<"$tree"
}

icon_shown() {
  [ -n "$(tray_icon)" ]
}

icon_gone() {
  [ -z "$(tray_icon)" ]
}

program_ended() {
  ! kill -0 "$APP_PID" 2>/dev/null
}

start_program
for click in "click 1" "click 3" "click --repeat 2 --delay 60 1"; do
  xdotool windowminimize "$WID"
  wait_until 50 map_state_is IsUnMapped || fail "minimizing did not hide the window"
  wait_until 50 window_state_is Withdrawn || fail "the hidden window is still on the task bar"
  wait_until 50 icon_shown || fail "no tray icon after minimizing"
  # shellcheck disable=SC2086 # the click's words are xdotool arguments
  xdotool mousemove --window "$(tray_icon)" 11 11 $click
  wait_until 50 map_state_is IsViewable || fail "'$click' on the icon did not bring the window back"
  wait_until 50 window_state_is Normal || fail "after '$click' the window is not in the normal state"
  wait_until 50 sh -c "[ \"\$(xdotool getactivewindow)\" = $WID ]" \
    || fail "after '$click' the window is not in front"
  wait_until 50 icon_gone || fail "after '$click' the tray icon is still there"
  echo "ok: '$click' on the tray icon restored the window and removed the icon"
done

# Closing with "Save Settings" off: the program ends and writes nothing.
wmctrl -c Brindle
wait_until 50 program_ended || fail "closing the window did not end the program"
wait "$APP_PID" || fail "the program ended with status $?"
ls "$APP_DIR" | grep -qi '^config\.ini$' && fail "a settings file was written with Save Settings off"
echo "ok: closing ends the program and writes no settings"

# Closing with "Save Settings" on (Check3, 352,288 in the window): written.
start_program
xdotool mousemove --window "$WID" 360 296 click 1
wmctrl -c Brindle
wait_until 50 program_ended || fail "closing the window did not end the program"
wait "$APP_PID" || fail "the program ended with status $?"
grep -qi '^set *= *1' "$APP_DIR/Config.ini" 2>/dev/null \
  || fail "no settings written with Save Settings on: $(cat "$APP_DIR/Config.ini" 2>&1)"
echo "ok: closing with Save Settings on writes the settings"
