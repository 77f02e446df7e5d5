#!/bin/bash
# A listed buddy signs on: the automatic message to the "Person To Msg"
# screen name, the counter, and the chime reaching the sound server; the same
# update again sends nothing; signed off and on again, the message again.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/common_values.sh"

need_tools parecord sox soxi
start_desktop
start_server '{m 1\ng Friends\nb Bob Smith\nb amy\n}'
prepare_program
message='Hi (there) {x} $5 [ok] back\slash'
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$RECIPIENT" "start=1" "Sound=1" "Set=1" \
  "Msg=$message"

step "start, Login Bot"
start_app
login
wait_payload 1 'toc_init_done\x00'
dismiss_notice
expect_counter 0

send_im="$(printf 'toc_send_im %s "%s"\0' "$RECIPIENT_COMPACT" \
  "$(printf '%s' "<HTML>$message</HTML>" | toc_escape)" | log_escape)"
count_ims() {
  payloads_of 1 | grep -c '^toc_send_im' || true
}

step "Bob Smith signs on"
parecord --device=nullsink.monitor --file-format=wav --rate=44100 --channels=1 --format=s16le \
  "$SCRATCH/recorded.wav" 2>"$SCRATCH/parecord.log" &
RECORDER=$!
track_pid "$RECORDER"
sleep 0.5
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:0:0: O '
wait_payload 1 "$send_im" 20
expect_counter 1
step "the counter reads 1 ($(tr '\n' ' ' <"$SCRATCH/probe.txt"))"
# The chime lasts well under a second; then the recording is closed.
sleep 2
kill -INT "$RECORDER"
wait "$RECORDER" 2>/dev/null || true
forget_pid "$RECORDER"

# What reached the sink: not silence, and as long as the chime itself
# (both measured from the first to the last sound above the noise floor).
sounding_length() {
  sox "$1" "$SCRATCH/trimmed.wav" silence 1 0.005 1% reverse silence 1 0.005 1% reverse \
    && soxi -D "$SCRATCH/trimmed.wav"
}
[ -s "$SCRATCH/recorded.wav" ] || fail "nothing was recorded from the sound server: $(cat "$SCRATCH/parecord.log")"
peak="$(sox "$SCRATCH/recorded.wav" -n stat 2>&1 | awk -F: '/Maximum amplitude/ { gsub(/ /, "", $2); print $2 }')"
awk -v p="$peak" 'BEGIN { exit !(p > 0.05) }' \
  || fail "the sink heard silence (peak amplitude $peak), expected the chime"
heard="$(sounding_length "$SCRATCH/recorded.wav")"
chime="$(sounding_length "$SOUND_FILE")"
awk -v h="$heard" -v c="$chime" 'BEGIN { d = h - c; if (d < 0) d = -d; exit !(c > 0.3 && d <= 0.12) }' \
  || fail "the sink heard $heard s of sound, the chime sounds for $chime s"
step "the sink heard $heard s of sound (the chime: $chime s), peak $peak"

step "the same update again: nothing is sent"
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:0:0: O '
step "a buddy not on the list signs on: nothing is sent"
server_command 'send UPDATE_BUDDY:Zoe:T:0:0:0: O '
step "Bob Smith signs off and on again"
server_command 'send UPDATE_BUDDY:Bob Smith:F:0:0:0:   '
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:0:0: O '
wait_until 20 sh -c '[ "$(awk -v c=1 '"'"'$1 == "FRAME" && $2 == c && $3 == 2'"'"' "$1" | grep -c "toc_send_im")" -ge 2 ]' _ "$SERVER_LOG" \
  || fail "expected a second toc_send_im after Bob Smith signed off and on again; saw $(count_ims)"
expect_counter 2
sleep 1
[ "$(count_ims)" -eq 2 ] || fail "expected exactly 2 messages (one per sign-on), saw $(count_ims)"
expect_same "the messages sent" "$(printf '%s\n' "$send_im" "$send_im")" \
  "$(payloads_of 1 | grep '^toc_send_im')"
step "PASS"
