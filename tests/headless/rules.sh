#!/bin/bash
# Rules per buddy and per group, with the real service: a quiet buddy and a
# quiet group send nothing and run nothing and are still recorded in the
# history; a buddy of the quiet group with a rule of its own is heard of; a
# buddy with recipients and a message of its own gets exactly those; the
# others get the general ones; the log says so of each.
#   rules.sh <brindle> <brindled> <toc_test_server> <label_probe> <SP0000.wav>
source "$(dirname "$0")/service_lib.sh"

start_server '{m 1\ng Friends\nb Bob Smith\nb Boss Man\nb Carol Jones\ng Work\nb Dave Lee\nb Erin West\n}'

# The general Run: each run adds the buddy it ran for to runs.txt.
RUNS="$SCRATCH/runs.txt"
cat >"$SCRATCH/record.sh" <<'EOF'
#!/bin/sh
printf '%s\n' "$BRINDLE_BUDDY" >>"$1"
EOF
chmod 755 "$SCRATCH/record.sh"
: >"$RUNS"

# The section names are written in other letter cases and blanks than the
# server's names; a section for a name not in the list does nothing.
printf '%s\r\n' "[General]" "bot=$BOT_NAME" "PW=$PASSWORD" "User=$RECIPIENT" "start=1" \
  "Msg=Ping {buddy}" "Notify=signon" "Run=$SCRATCH/record.sh $RUNS" "Server=127.0.0.1:$PORT" \
  "[Buddy bossman]" "Notify=none" \
  "[Group WORK]" "Notify=none" \
  "[Buddy Erin  West]" "Notify=signon" \
  "[Buddy CAROL JONES]" "User=carol, dave" "Msg={buddy} {event}, for the team" \
  "[Buddy Nobody Here]" "Notify=none" "User=zed" \
  >"$PROGRAM_DIR/Config.ini"
chmod 600 "$PROGRAM_DIR/Config.ini"
HISTORY="$SCRATCH/history.sqlite"

step "five buddies sign on: the quiet ones are heard of by nobody"
start_bot --history-file "$HISTORY"
wait_payload 1 'toc_init_done\x00'
for buddy in "Boss Man" "Dave Lee" "Carol Jones" "Erin West" "Bob Smith"; do
  server_command "send UPDATE_BUDDY:$buddy:T:0:1700000000:0: O "
done
# Messages go out in the order their events came and runs start in that
# order: once Bob's (the last) is there and no run is left, everything the
# quiet buddies could have caused has happened.
wait_payload 1 "$(send_im "$RECIPIENT_COMPACT" 'Ping Bob Smith')"
wait_until 20 sh -c 'grep -qx "Bob Smith" "$1" && [ -z "$(ps -o pid= --ppid "$2")" ]' _ "$RUNS" "$BOT_PID" \
  || fail "the run for Bob Smith did not end: $(cat "$RUNS")"
expect_same "the messages sent" \
  "$(send_im carol 'Carol Jones signed on, for the team')
$(send_im dave 'Carol Jones signed on, for the team')
$(send_im "$RECIPIENT_COMPACT" 'Ping Erin West')
$(send_im "$RECIPIENT_COMPACT" 'Ping Bob Smith')" \
  "$(payloads_of 1 | grep -F toc_send_im)"
expect_same "the buddies a program ran for" "Bob Smith
Carol Jones
Erin West" "$(sort "$RUNS")"
expect_same "the log's sign-on lines" \
  "brindle.presence: Boss Man signed on (no notification)
brindle.presence: Dave Lee signed on (no notification)
brindle.presence: Carol Jones signed on; message sent to carol, dave
brindle.presence: Erin West signed on; message sent to $RECIPIENT
brindle.presence: Bob Smith signed on; message sent to $RECIPIENT" \
  "$(grep -F ' signed on' "$LOG" | grep -v '^brindle\.connection')"
kill -0 "$BOT_PID" 2>/dev/null || fail "the service ended"
kill -TERM "$BOT_PID"
wait_bot
[ "$BOT_STATUS" = 0 ] || fail "expected exit status 0 on SIGTERM, got $BOT_STATUS"

step "the history holds every sign-on, the quiet ones with no message"
"$PROGRAM_DIR/brindle" --history --json --history-file "$HISTORY" >"$SCRATCH/history.json" \
  2>"$SCRATCH/history.err" || fail "--history failed: $(cat "$SCRATCH/history.err")"
expect_same "the buddies' events in the history (buddy|group|event|messages)" \
  "Boss Man|Friends|signon|0
Dave Lee|Work|signon|0
Carol Jones|Friends|signon|2
Erin West|Work|signon|1
Bob Smith|Friends|signon|1" \
  "$(sed -nE 's/.*"buddy":"([^"]*)","group":"([^"]*)","event":"([^"]*)".*"messages":([0-9]+).*/\1|\2|\3|\4/p' \
    "$SCRATCH/history.json")"
step "PASS"
