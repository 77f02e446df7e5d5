#!/bin/bash
# Close and start again: the boxes and the password come back from the
# settings file. Seen on the wire: the same name and roasted password in the
# next sign-on, and the automatic message to the same recipient with the
# same text while "Start Brindle" is on again.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/common_values.sh"

start_display
start_window_manager
start_server '{m 1\ng Friends\nb Bob Smith\n}'
prepare_program
roasted="$(roast "$PASSWORD")"
send_im="$(printf 'toc_send_im %s "%s"\0' "$RECIPIENT_COMPACT" \
  "$(printf '%s' '<HTML>Ping from the bot</HTML>' | toc_escape)" | log_escape)"

step "first start: fill the boxes, Start Brindle and Save Settings on, Login Bot"
start_app
type_into Text1 "$BOT_NAME"
type_into Text2 "$PASSWORD"
type_into Text3 "$RECIPIENT"
click_control Text4
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 -- "Ping from the bot"
click_check Check1
click_check Check3
login
wait_payload 1 'toc_init_done\x00'
dismiss_notice
first_signon="$(payloads_of 1 | head -n1)"
printf '%s\n' "$first_signon" | grep -qxE -- "$(signon_pattern "$roasted")" \
  || fail "first sign-on: expected $(signon_pattern "$roasted") (a pattern), seen $first_signon"
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:0:0: O '
wait_payload 1 "$send_im"

step "close, start again with nothing typed, Login Bot"
close_app
wait_until 10 log_has_line "CLOSED 1" || fail "the server did not see the first connection end when the program closed"
start_app
login
wait_payload 2 'toc_init_done\x00'
dismiss_notice
second_signon="$(payloads_of 2 | head -n1)"
printf '%s\n' "$second_signon" | grep -qxE -- "$(signon_pattern "$roasted")" \
  || fail "after the restart: expected the same name and roasted password, $(signon_pattern "$roasted") (a pattern), seen $second_signon"
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:0:0: O '
wait_payload 2 "$send_im"
expect_counter 1
step "PASS"
