#!/bin/bash
# A screen-reader user signs the bot on and edits the list: the window read
# over the desktop's accessibility bus (a session bus and the bus launcher of
# our own), each control found by its name and role, the bot name, password
# and server typed through the boxes' text interfaces, "Login Bot" and
# "+ Group" pressed by their actions; what the server receives.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/common_values.sh"
need_tools dbus-daemon dbus-send
# The system's Python, which the Debian package of pyatspi is installed for
# (not one that an environment put first on the PATH).
PYTHON=/usr/bin/python3
A11Y_LAUNCHER=/usr/libexec/at-spi-bus-launcher
[ -x "$A11Y_LAUNCHER" ] || need_tools at-spi-bus-launcher
"$PYTHON" -c 'import pyatspi' 2>/dev/null || need_tools python3-pyatspi
READER=("$PYTHON" "$(dirname "$0")/screenreader.py")

start_display
start_window_manager
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$SCRATCH/bus" >"$SCRATCH/bus.log" 2>&1 &
track_pid "$!"
wait_until 20 test -s "$SCRATCH/bus" || fail "the session bus did not start: $(cat "$SCRATCH/bus.log")"
DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$SCRATCH/bus")"
export DBUS_SESSION_BUS_ADDRESS
"$A11Y_LAUNCHER" --launch-immediately >"$SCRATCH/a11y.log" 2>&1 &
track_pid "$!"
wait_until 20 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
  || fail "the accessibility bus did not start: $(cat "$SCRATCH/a11y.log")"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1

start_server '{m 1\ng Friends\nb Bob Smith\n}'
prepare_program
write_settings "start=0" "Sound=0" "Set=1"

step "every control by name and role; bot name, password, server typed, Login Bot pressed"
start_app
"${READER[@]}" signon "$BOT_NAME" "$PASSWORD" "127.0.0.1:$PORT" || fail "the window as read over the bus"
wait_payload 1 'toc_init_done\x00'
signed="$(payloads_of 1 | head -n1)"
printf '%s\n' "$signed" | grep -q "^$(signon_pattern "$(roast "$PASSWORD")")\$" \
  || fail "the sign-on carries not the bot name and password typed over the bus: $signed"
wait_payload 1 'toc_set_config {m 1\x0ag friends\x0ab bobsmith\x0a}\x00' 15
dismiss_notice

step "+ Group pressed over the bus, its name typed, Return"
xdotool windowactivate --sync "$WID"
"${READER[@]}" addgroup || fail "+ Group over the bus"
"${READER[@]}" hasgroup "New Group" || fail "the group added read back over the bus"
sleep 0.3
# The new group's name is typed as a keyboard user types it, into the box
# the press opened.
xdotool type --delay 20 -- "Night Shift"
xdotool key Return
wait_payload 1 'toc_set_config {m 1\x0ag friends\x0ab bobsmith\x0ag nightshift\x0a}\x00' 15
"${READER[@]}" hasgroup "Night Shift" || fail "the new group read back over the bus"

close_app
echo "ok: $E2E_NAME"
