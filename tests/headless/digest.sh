#!/bin/bash
# Digests with the real service: 25 buddies signing on at once with
# Digest=5 reach the owner as one digest within 10 s (two IMs, the message
# being long enough that 25 lines take more than one frame), counted as two,
# every line once, in order, and the log says it; with Digest=0 the same
# burst sends 25 IMs, each the event's own message, paced as before.
#   digest.sh <brindle> <brindled> <toc_test_server> <label_probe> <SP0000.wav>
source "$(dirname "$0")/service_lib.sh"

CROWD=25
pal() {
  printf 'Pal %02d' "$1"
}
config='{m 1\ng Crowd\n'
updates=""
for ((i = 1; i <= CROWD; i++)); do
  config+="b $(pal "$i")\\n"
  updates+="send UPDATE_BUDDY:$(pal "$i"):T:0:1700000000:0: O "$'\n'
done
start_server "$config}"
TAIL=" signed on and this line is long enough that twenty five of them take more than one frame"

ims_of() {
  payloads_of "$1" | grep -F 'toc_send_im' || true
}
# The lines of the IMs of connection $1, the HTML around them taken off.
im_lines() {
  ims_of "$1" | sed -E 's/^toc_send_im [^ ]+ "<HTML>//; s/<\/HTML>"\\x00$//; s/<BR>/\n/g'
}
expected_lines() {
  for ((i = 1; i <= CROWD; i++)); do
    printf '%s%s\n' "$(pal "$i")" "$TAIL"
  done
}
settings_with() {
  write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$RECIPIENT" "start=1" \
    "Msg={buddy}$TAIL" "Server=127.0.0.1:$PORT" "$@"
}

step "Digest=5: $CROWD sign-ons at once are one digest within 10 s"
settings_with "Digest=5"
start_bot --verbose
wait_payload 1 'toc_init_done\x00'
printf '%s' "$updates" >"$SERVER_FIFO"
wait_until 10 sh -c '[ "$(awk '"'"'$1 == "FRAME" && $2 == 1'"'"' "$1" | grep -c toc_send_im)" -ge 2 ]' _ "$SERVER_LOG" \
  || fail "expected the digest's two IMs within 10 s, saw: $(ims_of 1)"
# Nothing else follows.
sleep 2
[ "$(ims_of 1 | wc -l)" = 2 ] || fail "expected two IMs, saw: $(ims_of 1)"
ims_of 1 | grep -vq "^toc_send_im $RECIPIENT_COMPACT \"" && fail "an IM went elsewhere: $(ims_of 1)"
for im in $(ims_of 1 | awk '{ print length($0) }'); do
  [ "$im" -le 2100 ] || fail "an IM of $im characters in the log: over a frame"
done
expect_same "the digest's lines" "$CROWD events:
$(expected_lines)" "$(im_lines 1)"
[ "$(ims_of 1 | head -n1 | grep -c "events:")" = 1 ] || fail "the count line is not in the first IM"
[ "$(ims_of 1 | tail -n1 | grep -c "events:")" = 0 ] || fail "the count line is in the second IM too"
wait_until 10 grep -qxF "brindle.presence: Queued a digest of $CROWD events to $RECIPIENT_COMPACT" "$LOG" \
  || fail "the log should say the digest: $(grep -F brindle.presence "$LOG" | tail -n 3)"
wait_until 10 grep -qxF "brindle.presence: 2 messages sent since start" "$LOG" \
  || fail "the digest's IMs should count two: $(grep -F 'sent since start' "$LOG" | tail -n 1)"
stop_bot

step "Digest=0: $CROWD sign-ons at once are $CROWD IMs, each the event's own"
settings_with
start_bot
wait_payload 2 'toc_init_done\x00'
printf '%s' "$updates" >"$SERVER_FIFO"
wait_until 150 sh -c '[ "$(awk '"'"'$1 == "FRAME" && $2 == 2'"'"' "$1" | grep -c toc_send_im)" -ge "$2" ]' _ "$SERVER_LOG" "$CROWD" \
  || fail "expected $CROWD IMs, saw $(ims_of 2 | wc -l)"
expected=""
for ((i = 1; i <= CROWD; i++)); do
  expected+="$(send_im "$RECIPIENT_COMPACT" "$(pal "$i")$TAIL")"$'\n'
done
expect_same "the $CROWD IMs with Digest=0" "${expected%$'\n'}" "$(ims_of 2)"
grep -qF "digest of" "$LOG" && fail "no digest with Digest=0: $(grep -F 'digest of' "$LOG")"
stop_bot
