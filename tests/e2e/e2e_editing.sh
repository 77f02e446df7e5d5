#!/bin/bash
# Editing the list through the window while signed on: "+ Group" and a typed
# name, "+ Buddy" and a typed name, then the group selected and " delete":
# the exact commands the server receives.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/common_values.sh"

start_display
start_window_manager
start_server '{m 1\ng Friends\nb Bob Smith\n}'
prepare_program
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "Set=1"

step "start, Login Bot, the list as loaded stored back"
start_app
login
wait_payload 1 'toc_set_config {m 1\x0ag friends\x0ab bobsmith\x0a}\x00' 15
dismiss_notice
loaded="$(payloads_of 1 | wc -l)"

step "+ Group, type Night Shift, Return"
click_control Command3
xdotool type --delay 20 -- "Night Shift"
xdotool key Return
wait_payload 1 'toc_set_config {m 1\x0ag friends\x0ab bobsmith\x0ag nightshift\x0a}\x00' 15

step "+ Buddy, type Zed Newman, Return"
click_control Command4
xdotool type --delay 20 -- "Zed Newman"
xdotool key Return
wait_payload 1 'toc_set_config {m 1\x0ag friends\x0ab bobsmith\x0ag nightshift\x0ab zednewman\x0a}\x00' 15

step "select the group Night Shift (Up from its new buddy), delete"
xdotool key Up
sleep 0.3
click_control Command5
wait_payload 1 'toc_set_config {m 1\x0ag friends\x0ab bobsmith\x0a}\x00' 15
sleep 1.5

expect_same "the commands sent by the editing" "$(printf '%s\n' \
  'toc_set_config {m 1\x0ag friends\x0ab bobsmith\x0ag nightshift\x0a}\x00' \
  'toc_add_buddy ZedNewman\x00' \
  'toc_set_config {m 1\x0ag friends\x0ab bobsmith\x0ag nightshift\x0ab zednewman\x0a}\x00' \
  'toc_remove_buddy "ZedNewman"\x00' \
  'toc_set_config {m 1\x0ag friends\x0ab bobsmith\x0a}\x00')" \
  "$(payloads_of 1 $((loaded + 1)))"
step "PASS"
