#!/bin/bash
# An edit made while the connection is down is kept: signed on, the server
# goes down; during the pause before the next attempt the user adds a buddy
# ("+ Buddy", a typed name). The server comes back with the list it stored
# before, and the bot signs on with its own list: the buddy added is
# registered with the others (toc_add_buddy) and the list, with it, is stored
# on the server right after toc_init_done.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/common_values.sh"

CONFIG='{m 1\ng Friends\nb Bob Smith\n}'
start_display
start_window_manager
start_server "$CONFIG"
prepare_program
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$RECIPIENT" "Set=1" "Server=127.0.0.1:$PORT"

step "start with --login: signed on, the list as loaded stored back"
start_app --login
wait_payload 1 'toc_set_config {m 1\x0ag friends\x0ab bobsmith\x0a}\x00' 15
dismiss_notice

step "the server goes down; the bot waits to try again"
stop_server "$SCRATCH/server-before.log"

step "+ Buddy, type Zed Newman, Return: while no connection is up"
click_control Command4
xdotool type --delay 20 -- "Zed Newman"
xdotool key Return
sleep 0.5

step "the server comes back with the list it stored before"
start_server "$CONFIG" "$PORT"
wait_payload 1 'toc_init_done\x00' 40
expect_no_notice

step "the sign-on registers the bot's own list, the buddy added included"
# Every name of the toc_add_buddy batches before toc_init_done, one a line.
registered="$(payloads_of 1 | awk '$0 == "toc_init_done\\x00" { exit } /^toc_add_buddy / {
    sub(/^toc_add_buddy /, ""); sub(/\\x00$/, ""); gsub(/"/, "")
    for (i = 1; i <= NF; i++) print $i }' | sort)"
expect_same "the buddies registered at the sign-on" "$(printf '%s\n' BobSmith ZedNewman)" \
  "$registered"

step "the list with the buddy added is stored right after toc_init_done"
wait_until 10 sh -c 'awk '"'"'$1 == "FRAME" && $2 == 1 && $3 == 2'"'"' "$1" | grep -q " toc_set_config "' \
  _ "$SERVER_LOG" || fail "no toc_set_config after the sign-on"
# What follows toc_init_done up to the first toc_set_config: the profile at
# most, nothing else in between.
after="$(payloads_of 1 | awk 'stored { exit } done && /^toc_set_config / { stored = 1 } done { print }
    $0 == "toc_init_done\\x00" { done = 1 }' | grep -v '^toc_set_info ')"
expect_same "the first list stored after toc_init_done" \
  'toc_set_config {m 1\x0ag friends\x0ab bobsmith\x0ab zednewman\x0a}\x00' "$after"
step "PASS"
