#!/bin/bash
# The service against the test server speaking like the living server's two
# releases: it reads the bot's commands the way that server does and says
# what it delivers. Text with quotes, tags and characters beyond Latin-1
# reaches the owner as written, in notifications and in replies; the profile
# is stored whole; the sign-on raises no error on either release; a
# departure reported by the normalized name is told by the name the sign-on
# showed; the newest release's NICK and classes are taken in silence, and an
# empty list still gets the bot announced; a message left with tell reaches
# its buddy with its quotes, the owner's replies and the receipt go to the
# owner as the command's sender wrote the name, and a digest of two events
# shows each event's message whole. The bot's name signed on
# elsewhere: on the newest release the two sessions take turns and the bot
# says so; on the older one the name is refused and the bot says why.
#   living.sh <brindle> <brindled> <toc_test_server> <label_probe> <SP0000.wav>
source "$(dirname "$0")/service_lib.sh"

OWNER="Al Ice"
BUDDY="Bob4471"
MESSAGE='{buddy} {event}: She said "hi" and left, "Quoted" <b>bold</b> & <font color="red" face="Arial Black">red</font> caf'$'\xc3\xa9'' '$'\xe2\x82\xac'' $5 {x} [y] \ ""'

# The lines SHOWN (what a client shows of each delivered IM) of connection $1.
shown_of() {
  awk -v c="$1" '$1 == "SHOWN" && $2 == c { sub(/^SHOWN [0-9]+ /, ""); print }' "$SERVER_LOG"
}

# What a client shows of the message for $1 and the event $2, as the server
# log writes it (UTF-8, escaped).
shown_message() {
  local text
  text="$(printf '%s' "$MESSAGE" | sed -e "s/{buddy}/$1/" -e "s/{event}/$2/")"
  printf '%s %s' "$3" "<html>$text</html>" | log_escape
}

for release in older newest; do
  step "$release release: a sign-on without an error, the profile whole"
  [ -n "$SERVER_PID" ] && stop_server "$SCRATCH/server-$release-before.log"
  start_server "{m 1\\ng Friends\\nb $BUDDY\\n}" "" --living "$release"
  write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$OWNER" "start=1" "Msg=$MESSAGE" \
    "Notify=signon,signoff" "Server=127.0.0.1:$PORT"
  start_bot
  wait_payload 1 'toc_init_done\x00'
  wait_until 10 grep -q '^PROFILE 1 ' "$SERVER_LOG" || fail "no profile stored: $(cat "$SERVER_LOG")"
  grep '^PROFILE 1 ' "$SERVER_LOG" | grep -qF 'Made By: Orrin</font></b></p>\x0a<p' \
    || fail "the profile was not stored whole: $(grep '^PROFILE' "$SERVER_LOG")"
  grep -qF '<font face=' "$SERVER_LOG" || fail "no font in the stored profile"
  wait_until 10 log_has_line "ANNOUNCED 1" || fail "the bot was not announced to its watchers"

  step "$release release: a buddy's day reaches the owner as written"
  server_command "arrive $BUDDY"
  server_command "depart $BUDDY"
  wait_until 20 sh -c '[ "$(grep -c "^SHOWN 1 " "$1")" -ge 2 ]' _ "$SERVER_LOG" \
    || fail "expected two messages delivered: $(cat "$SERVER_LOG")"
  expected="$(shown_message "$BUDDY" "signed on" AlIce)"$'\n'"$(shown_message "$BUDDY" "signed off" AlIce)"
  expect_same "what the owner was shown" "$expected" "$(shown_of 1)"

  step "$release release: a reply to the owner as written"
  server_command 'send IM_IN:al ice:F:"hi" & <b>you</b>'
  wait_until 30 sh -c '[ "$(grep -c "^SHOWN 1 " "$1")" -ge 3 ]' _ "$SERVER_LOG" \
    || fail "the owner's command got no reply: $(tail -5 "$SERVER_LOG")"
  reply="$(shown_of 1 | tail -n1)"
  case "$reply" in
    *'<html>Unknown command ""hi"". Send help for the list.</html>') ;;
    *) fail "the reply does not show the command as typed: $reply" ;;
  esac

  sleep 1
  grep -q '^REPLY 1 ERROR' "$SERVER_LOG" && fail "the server answered with an error: $(grep '^REPLY 1 ERROR' "$SERVER_LOG")"
  grep -qiE 'error|not understand' "$LOG" && fail "the bot's log reports an error: $(cat "$LOG")"
  if [ "$release" = newest ]; then
    grep -q '^REPLY 1 NICK:' "$SERVER_LOG" || fail "the newest release sends NICK"
  fi

  step "$release release: a message left and a digest reach their readers as written"
  stop_bot
  write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$OWNER" "start=1" "Msg=$MESSAGE" \
    "Notify=signon,signoff" "Digest=5" "History=0" "Server=127.0.0.1:$PORT"
  start_bot
  wait_payload 2 'toc_init_done\x00'
  server_command "send IM_IN:al ice:F:tell $BUDDY \"lunch\" at 1 or \"2\""
  wait_until 30 sh -c '[ "$(grep -c "^SHOWN 2 " "$1")" -ge 1 ]' _ "$SERVER_LOG" \
    || fail "tell got no reply: $(tail -5 "$SERVER_LOG")"
  server_command "arrive $BUDDY"
  server_command "depart $BUDDY"
  wait_until 30 sh -c '[ "$(grep -c "^SHOWN 2 " "$1")" -ge 4 ]' _ "$SERVER_LOG" \
    || fail "expected the reply, the message passed on, its receipt and one digest: $(grep '^SHOWN 2' "$SERVER_LOG")"
  shown="$(shown_of 2)"
  expect_same "the reply to tell" \
    "alice <html>I will pass your message to $BUDDY when they are next online.</html>" \
    "$(sed -n 1p <<<"$shown")"
  case "$(sed -n 2p <<<"$shown")" in
    "$BUDDY <html>Message from al ice ("[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]" "[0-9][0-9]:[0-9][0-9]'): "lunch" at 1 or "2"</html>') ;;
    *) fail "the message left does not show as typed: $(sed -n 2p <<<"$shown")" ;;
  esac
  expect_same "the receipt" "alice <html>Delivered your message to $BUDDY.</html>" \
    "$(sed -n 3p <<<"$shown")"
  on="$(printf '%s' "$MESSAGE" | sed -e "s/{buddy}/$BUDDY/" -e "s/{event}/signed on/")"
  off="$(printf '%s' "$MESSAGE" | sed -e "s/{buddy}/$BUDDY/" -e "s/{event}/signed off/")"
  expect_same "the digest" "$(printf 'AlIce <html>2 events:<br>%s<br>%s</html>' "$on" "$off" | log_escape)" \
    "$(sed -n 4p <<<"$shown")"

  step "$release release: the bot's name signed on elsewhere"
  OTHER="$SCRATCH/other.ini"
  printf '%s\r\n' "[General]" "bot=$BOT_NAME" "PW=$PASSWORD" "User=$OWNER" "start=0" \
    "History=0" "Server=127.0.0.1:$PORT" >"$OTHER"
  chmod 600 "$OTHER"
  "$PROGRAM_DIR/brindle" --headless --settings "$OTHER" >"$SCRATCH/other.log" 2>&1 &
  OTHER_PID=$!
  track_pid "$OTHER_PID"
  if [ "$release" = newest ]; then
    wait_until 40 grep -q 'Signed on elsewhere? The server closed the connection right after sign-on; trying again in' "$LOG" \
      || fail "the bot did not say it may be signed on elsewhere: $(cat "$LOG")"
  else
    wait_until 40 grep -q 'The server refused the sign-on (error 989); it may still hold an older session of this name' "$LOG" \
      "$SCRATCH/other.log" || fail "the refusal was not explained: $(cat "$LOG" "$SCRATCH/other.log")"
  fi
  kill -TERM "$OTHER_PID"
  wait "$OTHER_PID" || true
  forget_pid "$OTHER_PID"
  stop_bot
done
echo "PASS: living-server dialect"
