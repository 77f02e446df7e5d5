#!/bin/bash
# A bot left alone: started with --login, it signs on with the values of the
# settings file (the server included). The server then goes down and comes
# back on the same port while the bot is signed on: the bot signs on again
# by itself, and the next sign-on of a listed buddy sends exactly one
# message.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/common_values.sh"

CONFIG='{m 1\ng Friends\nb Bob Smith\n}'
start_display
start_window_manager
start_server "$CONFIG"
prepare_program
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$RECIPIENT" "start=1" "Set=1" \
  "Msg=Ping from the bot" "Server=127.0.0.1:$PORT"
roasted="$(roast "$PASSWORD")"
send_im="$(printf 'toc_send_im %s "%s"\0' "$RECIPIENT_COMPACT" \
  "$(printf '%s' '<HTML>Ping from the bot</HTML>' | toc_escape)" | log_escape)"

step "start with --login: the bot signs on by itself, at the server of the settings file"
start_app --login
wait_payload 1 'toc_init_done\x00'
dismiss_notice
signon="$(payloads_of 1 | head -n1)"
printf '%s\n' "$signon" | grep -qxE -- "$(signon_pattern "$roasted")" \
  || fail "sign-on: expected $(signon_pattern "$roasted") (a pattern), seen $signon"
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O '
wait_payload 1 "$send_im"

step "the server goes down and comes back on the same port"
stop_server "$SCRATCH/server-before.log"
start_server "$CONFIG" "$PORT"

step "the bot signs on again by itself"
wait_payload 1 'toc_init_done\x00' 40
signon="$(payloads_of 1 | head -n1)"
printf '%s\n' "$signon" | grep -qxE -- "$(signon_pattern "$roasted")" \
  || fail "sign-on after the restart: expected $(signon_pattern "$roasted") (a pattern), seen $signon"
[ "$(frames_of 1 | head -n1 | cut -d' ' -f1)" = 1 ] \
  || fail "the new connection did not start with the client's sign-on frame: $(frames_of 1 | head -n1)"
expect_no_notice

step "Bob signed on again while the bot was away: one message"
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000900:0: O '
wait_payload 1 "$send_im"
# A repeated report of the same sign-on sends nothing more.
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000900:0: O '
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000900:0: OU'
sleep 1.5
count="$(payloads_of 1 | grep -cxF -- "$send_im")"
[ "$count" = 1 ] || fail "expected exactly one message on the new connection, saw $count"
expect_counter 2
step "PASS"
