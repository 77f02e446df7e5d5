#!/bin/bash
# The owner's commands over IM, with the real service. An owner, whatever
# the letter case and blanks of the name, is answered at the compact name the
# message came from, each reply an auto-response (the automatic messages stay
# plain ones); a stranger and an automatic answer never are (the
# stranger is logged once, the message never); a pause holds back a sign-on
# message and a resume lets the next one go; last is answered from the
# presence history; a who of 120 buddies comes in several messages, each
# within a frame, every buddy once (each counted against the ten commands a
# minute). Twelve commands at once get ten replies
# and one log line; with Commands=0 nothing is answered, and a Commands that
# is neither 0 nor 1 stops the service (exit 2).
#   commands.sh <brindle> <brindled> <toc_test_server> <label_probe> <SP0000.wav>
source "$(dirname "$0")/service_lib.sh"

need_tools perl date

# The owner as "Person To Msg" names it, as the server writes the name in
# the messages the owner sends, and the compact forms the bot writes to: its
# replies go to the sender, its automatic messages to the settings' name.
OWNER="Al Ice"
SENDER="al ice"
REPLY_TO="alice"
NOTIFIED="AlIce"
STRANGER="Eve Stranger"
# The longest payload the server takes in one data frame.
MAX_PAYLOAD=2048
CROWD_SIZE=120

crowd_name() {
  printf 'Pal %03d' "$1"
}
config='{m 1\ng Friends\nb Bob Smith\nb Carol Jones\nb Dave Lee\ng Crowd\n'
for ((i = 1; i <= CROWD_SIZE; i++)); do
  config+="b $(crowd_name "$i")\\n"
done
start_server "$config}"

VERSION="$("$PROGRAM_DIR/brindle" --version)" || fail "brindle --version failed"

# The settings of every run, with the lines given added to [General]; the
# crowd is heard of by nobody.
write_command_settings() {
  write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$OWNER" "start=1" "Msg=Ping {buddy}" \
    "Server=127.0.0.1:$PORT" "$@"
  printf '%s\r\n' "[Group Crowd]" "Notify=none" >>"$PROGRAM_DIR/Config.ini"
}

# Bob signs on, and the message about him reaches the owner on connection $1.
bob_signs_on() {
  server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O '
  wait_payload "$1" "$(send_im "$NOTIFIED" 'Ping Bob Smith')" 60
}

# An instant message to the bot from $1; $2 is T for an automatic answer.
im_from() {
  server_command "send IM_IN:$1:$2:$3"
}

owner_says() {
  im_from "$SENDER" F "$1"
}

# The messages the bot sent on connection $1, from the $2-th on (1 first).
ims_of() {
  payloads_of "$1" | grep -F 'toc_send_im' | tail -n "+${2:-1}" || true
}

im_count() {
  ims_of "$1" | wc -l
}

has_ims() {
  [ "$(im_count "$1")" -ge "$2" ]
}

wait_ims() {
  wait_until 60 has_ims "$1" "$2" \
    || fail "expected $2 messages on connection $1 within 60s, saw: $(ims_of "$1")"
}

# Stdin's escaped payloads as the bytes sent: the log's escaping undone.
unescaped() {
  perl -pe 'chomp; s/\\(\\|x([0-9a-f]{2}))/defined $2 ? chr(hex $2) : "\\"/ge; $_ .= "\n"'
}

# The lines of the messages on stdin (escaped payloads): the text between
# <HTML> and </HTML>, its TOC escaping undone, split at <BR>.
im_lines() {
  unescaped | perl -ne 's/^toc_send_im \S+ "<HTML>//; s/<\/HTML>" auto\0\n$//; s/\\(.)/$1/g;
    print "$_\n" for split /<BR>/'
}

# Where the two minutes a time was read between differ, either may show:
# passes when $3 is $2 with $4 or with $5 put in place of the "@" in it.
expect_at_either() {
  local what="$1" template="$2" seen="$3"
  [ "$seen" = "${template//@/$5}" ] && return 0
  expect_same "$what" "${template//@/$4}" "$seen"
}

step "owner's commands answered at the sender's compact name"
HISTORY="$SCRATCH/history.sqlite"
write_command_settings
started="$(date +%H:%M)"
start_bot --verbose --history-file "$HISTORY"
wait_payload 1 'toc_init_done\x00'
signed_on="$(date +%H:%M)"
# Bob comes and goes before anything is asked: one message sent, and a
# sighting in the history.
bob_signs_on 1
server_command 'send UPDATE_BUDDY:Bob Smith:F:0:0:0:   '
owner_says '<HTML>help</HTML>'
owner_says 'STATUS'
owner_says '<HTML><B>XYZZY</B> the rest</HTML>'
wait_ims 1 4
expect_at_either "the sign-on message and the first three replies" \
  "$(send_im "$NOTIFIED" 'Ping Bob Smith')
$(auto_response "$REPLY_TO" 'Commands: who, last NAME, pause [MINUTES], resume, status, next [NAME], forget NAME, tell [NAME TEXT], untell NAME, help')
$(auto_response "$REPLY_TO" "Signed on as $BOT_NAME since @; 1 message sent; notifications on; history on; $VERSION.")
$(auto_response "$REPLY_TO" 'Unknown command "xyzzy". Send help for the list.')" \
  "$(ims_of 1)" "$started" "$signed_on"

step "a stranger and an automatic answer are never answered; last from the history"
im_from "$STRANGER" F '<HTML>status swordfish</HTML>'
im_from "$STRANGER" F 'help: swordfish again'
# The owner's own away message, in the compact form.
im_from alice T who
# Bob's sign-off in the history first: what last reads, and when.
bob_last_seen() {
  "$PROGRAM_DIR/brindle" --last-seen --json --history-file "$HISTORY" 2>&1 \
    | sed -n 's/^{"buddy":"Bob Smith","online":false,"last_seen":"\([^"]*\)"}$/\1/p'
}
bob_signed_off() {
  [ -n "$(bob_last_seen)" ]
}
wait_until 20 bob_signed_off \
  || fail "the history has no sign-off of Bob Smith: $("$PROGRAM_DIR/brindle" --last-seen --json --history-file "$HISTORY" 2>&1)"
bob_seen="$(date -d "$(bob_last_seen)" +%H:%M)" || fail "no time: $(bob_last_seen)"
owner_says 'last Bob Smith'
owner_says 'last Nobody'
owner_says 'last'
wait_ims 1 7
expect_same "the replies after the stranger's messages and the automatic answer" \
  "$(auto_response "$REPLY_TO" "Bob Smith was last seen $bob_seen.")
$(auto_response "$REPLY_TO" 'Nobody has not been seen.')
$(auto_response "$REPLY_TO" 'Usage: last NAME')" \
  "$(ims_of 1 5)"
expect_same "the stranger's log lines" \
  "brindle.commands: Message from $STRANGER ignored: not in Person To Msg" \
  "$(grep -F 'brindle.commands' "$LOG")"
[ "$(log_count swordfish)" = 0 ] || fail "the stranger's message is in the log: $(grep -F swordfish "$LOG")"

step "a pause holds back a sign-on message; after a resume the next one goes"
count_before="$(im_count 1)"
# A time the replies show: its date as well when it is not today's.
shown_time() {
  if [ "$(date -d "$1" +%F)" = "$(date +%F)" ]; then
    date -d "$1" +%H:%M
  else
    date -d "$1" '+%F %H:%M'
  fi
}
until_before="$(shown_time '+5 min')"
owner_says 'pause 5'
wait_ims 1 "$((count_before + 1))"
until_after="$(shown_time '+5 min')"
paused_reply="$(ims_of 1 "$((count_before + 1))")"
expect_at_either "the reply to pause 5" "$(auto_response "$REPLY_TO" 'Notifications paused until @.')" \
  "$paused_reply" "$until_before" "$until_after"
until="$(printf '%s' "$paused_reply" | grep -oE '([0-9]{4}-[0-9]{2}-[0-9]{2} )?[0-9]{2}:[0-9]{2}')"
grep -qxF "brindle.commands: Notifications paused until $until by $SENDER" "$LOG" \
  || fail "the log should say the pause and who asked: $(grep -F brindle.commands "$LOG")"
server_command 'send UPDATE_BUDDY:Carol Jones:T:0:1700000000:0: O '
wait_until 20 grep -qxF 'brindle.presence: Carol Jones signed on (notifications paused)' "$LOG" \
  || fail "the log should say Carol's sign-on found the notifications paused"
owner_says resume
wait_until 20 grep -qxF "brindle.commands: Notifications resumed by $SENDER" "$LOG" \
  || fail "the log should say the resume and who asked: $(grep -F brindle.commands "$LOG")"
server_command 'send UPDATE_BUDDY:Dave Lee:T:0:1700000000:0: O '
wait_payload 1 "$(send_im "$NOTIFIED" 'Ping Dave Lee')" 60
# Messages and replies go out in order: Carol's would have come before.
expect_same "the messages from the pause on" \
  "$paused_reply
$(auto_response "$REPLY_TO" 'Notifications resumed.')
$(send_im "$NOTIFIED" 'Ping Dave Lee')" \
  "$(ims_of 1 "$((count_before + 1))")"

step "a who of $CROWD_SIZE buddies: several messages, each within a frame, every buddy once"
# The crowd signs on at once; three of them away, idle, or with no sign-on
# time.
since="$(date -d @1700000000 '+%Y-%m-%d %H:%M')"
updates=""
# Carol and Dave signed on in the pause's step.
ONLINE=$((CROWD_SIZE + 2))
expected="Carol Jones (Friends) since $since"$'\n'"Dave Lee (Friends) since $since"$'\n'
for ((i = 1; i <= CROWD_SIZE; i++)); do
  name="$(crowd_name "$i")"
  case "$i" in
  3) updates+="send UPDATE_BUDDY:$name:T:0:1700000000:0: OU"$'\n'
    expected+="$name (Crowd) since $since, away"$'\n' ;;
  4) updates+="send UPDATE_BUDDY:$name:T:0:1700000000:12: O "$'\n'
    expected+="$name (Crowd) since $since, idle 12 min"$'\n' ;;
  5) updates+="send UPDATE_BUDDY:$name:T:0:0:0: O "$'\n'
    expected+="$name (Crowd)"$'\n' ;;
  *) updates+="send UPDATE_BUDDY:$name:T:0:1700000000:0: O "$'\n'
    expected+="$name (Crowd) since $since"$'\n' ;;
  esac
done
printf '%s' "$updates" >"$SERVER_FIFO"
last_crowd="brindle.presence: $(crowd_name "$CROWD_SIZE") signed on (no notification)"
wait_until 30 grep -qxF -- "$last_crowd" "$LOG" || fail "the crowd did not sign on: no '$last_crowd'"
# The who reply starts after the messages so far (it counts by its
# messages against the ten commands a minute, so it comes last).
who_from="$(( $(im_count 1) + 1 ))"
owner_says who
# The reply is whole once its lines hold every buddy and the header.
who_lines() {
  ims_of 1 "$who_from" | im_lines
}
who_complete() {
  [ "$(who_lines | wc -l)" -ge "$((ONLINE + 1))" ]
}
wait_until 60 who_complete || fail "the who reply did not come whole: $(ims_of 1 "$who_from")"
[ "$(ims_of 1 "$who_from" | wc -l)" -ge 2 ] || fail "a who of $CROWD_SIZE buddies should take several messages: $(ims_of 1 "$who_from")"
ims_of 1 "$who_from" | grep -vq "^toc_send_im $REPLY_TO " && fail "a who reply went elsewhere: $(ims_of 1 "$who_from")"
sizes=""
while IFS= read -r im; do
  size="$(printf '%s\n' "$im" | unescaped | head -c -1 | wc -c)"
  [ "$size" -le "$MAX_PAYLOAD" ] || fail "a who message of $size bytes, over the frame's $MAX_PAYLOAD: $im"
  sizes+=" $size"
done < <(ims_of 1 "$who_from")
step "the who reply's messages, in bytes:$sizes"
[ "$(who_lines | head -n1)" = "$ONLINE online:" ] \
  || fail "the who reply should start with '$ONLINE online:': $(who_lines | head -n3)"
expect_same "the buddies in the who reply, sorted" "$(printf '%s' "$expected" | sort)" \
  "$(who_lines | tail -n +2 | sort)"
stop_bot
# Nor is it kept with the history.
grep -qs swordfish "$HISTORY"* && fail "the stranger's message is in the history file"

step "twelve commands at once: ten replies, one log line"
write_command_settings "History=0"
started="$(date +%H:%M)"
start_bot
wait_payload 2 'toc_init_done\x00'
signed_on="$(date +%H:%M)"
burst="send IM_IN:$SENDER:F:status"$'\n'
for ((i = 2; i <= 12; i++)); do
  burst+="send IM_IN:$SENDER:F:w$i"$'\n'
done
printf '%s' "$burst" >"$SERVER_FIFO"
wait_ims 2 10
wait_until 20 grep -qxF "brindle.commands: Commands from $SENDER dropped: more than 10 a minute" "$LOG" \
  || fail "the log should say commands were dropped: $(grep -F brindle.commands "$LOG")"
# A sign-on message after them: a reply to the eleventh or twelfth would
# have gone before it.
bob_signs_on 2
replies=""
for ((i = 2; i <= 10; i++)); do
  replies+="$(auto_response "$REPLY_TO" "Unknown command \"w$i\". Send help for the list.")"$'\n'
done
expect_at_either "the replies of a burst of twelve, and the sign-on message after" \
  "$(auto_response "$REPLY_TO" "Signed on as $BOT_NAME since @; 0 messages sent; notifications on; history off; $VERSION.")
$replies$(send_im "$NOTIFIED" 'Ping Bob Smith')" \
  "$(ims_of 2)" "$started" "$signed_on"
[ "$(log_count '^brindle\.commands')" = 1 ] \
  || fail "one log line for the dropped commands: $(grep -F brindle.commands "$LOG")"
stop_bot

step "Commands=0: nothing is answered"
write_command_settings "Commands=0"
start_bot
wait_payload 3 'toc_init_done\x00'
owner_says help
im_from "$STRANGER" F help
bob_signs_on 3
expect_same "the messages with Commands=0" "$(send_im "$NOTIFIED" 'Ping Bob Smith')" "$(ims_of 3)"
[ "$(log_count '^brindle\.commands')" = 0 ] \
  || fail "with Commands=0 no message is logged: $(grep -F brindle.commands "$LOG")"
stop_bot

step "Commands neither 0 nor 1: exit 2, the key and its value named"
for value in off false no 2; do
  write_command_settings "Commands=$value"
  start_bot
  wait_bot
  [ "$BOT_STATUS" = 2 ] || fail "expected exit status 2 for Commands=$value, got $BOT_STATUS"
  grep -qF "Commands is \"$value\", not 0 or 1 in $PROGRAM_DIR/Config.ini" "$LOG" \
    || fail "the log should name Commands, its value $value and the file: $(cat "$LOG")"
done
step "PASS"
