#!/bin/bash
# Start with a settings file, type the server, "Login Bot": the whole
# sign-on on the wire, frame by frame, against a server that writes every
# frame in five pieces.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/common_values.sh"

start_display
start_window_manager
# Twelve buddies in two groups: one batch of ten while the text is read, the
# last two after the capabilities. Names with blanks and capitals.
start_server '{m 1\ng Friends\nb Bob Smith\nb amy\nb Carl3\nb dave\nb eve\nb frank\nb gina\nb hal\nb ivy\nb jo\ng Work Mates\nb kim lee\nb Lou\n}'
prepare_program
write_settings "bot=$BOT_NAME" "PW=$PASSWORD" "User=$RECIPIENT" "start=0" "Sound=0" "Set=1"

step "start with the settings file, type the server, Login Bot"
start_app
login
wait_payload 1 'toc_init_done\x00'
dismiss_notice
# The list as loaded is stored back once, one interval later, with the
# permit/deny mode the server held (m 1) carried over.
wait_payload 1 'toc_set_config {m 1\x0ag friends\x0ab bobsmith\x0ab amy\x0ab carl3\x0ab dave\x0ab eve\x0ab frank\x0ab gina\x0ab hal\x0ab ivy\x0ab jo\x0ag workmates\x0ab kimlee\x0ab lou\x0a}\x00' 10

log_has_line "GREETING 1 FLAPON\x0d\x0a\x0d\x0a" \
  || fail "expected the greeting FLAPON CR LF CR LF; the server saw: $(grep '^GREETING\|^CLOSED' "$SERVER_LOG")"

# The profile as the window publishes it: eleven lines joined by CR LF.
profile="$(printf '%s\r\n' \
  '<body bgcolor="#000000">' '' \
  '<p style="margin-top: 0; margin-bottom: 0"><b>' \
  '<font face="Tahoma" color="#0000FF">Brindle 1.0 </font></b></p>' \
  '<p style="margin-top: 0; margin-bottom: 0"><b>' \
  '<font face="Tahoma" color="#0000FF">Made By: Orrin</font></b></p>' \
  '<p style="margin-top: 0; margin-bottom: 0"><b>' \
  '<font face="Tahoma" color="#0000FF">Velmora</font></b></p>' \
  '' '</body>' ''; printf x)"
profile="${profile%x}"
profile="${profile%$'\r\n'}" # eleven lines: ten line ends
# An attribute whose closing quote a blank follows goes between single
# quotes: the server would end the argument at that quote.
escaped="$(printf '%s' "$profile" | toc_escape | sed "s/face=\\\\\"Tahoma\\\\\"/face='Tahoma'/g"; printf x)"
info_line="$(printf 'toc_set_info "%s"\0' "${escaped%x}" | log_escape)"

# Give a late extra frame the chance to show before the count is taken.
sleep 1.5
frames="$(frames_of 1)"
roasted="$(roast "$PASSWORD")"

# Frame 1: the client's sign-on frame, version 1 and the name TLV.
first="$(printf '%s\n' "$frames" | head -n1)"
seq="$(printf '%s\n' "$first" | cut -d' ' -f2)"
expect_same "the client's sign-on frame" "1 $seq \x00\x00\x00\x01\x00\x01\x00\x07$BOT_NORMALIZED" "$first"

# The sequence numbers count up by one from the first frame.
expected_seqs="$(for i in 0 1 2 3 4 5 6 7; do echo $(((seq + i) % 65536)); done)"
expect_same "the frames' sequence numbers" "$expected_seqs" "$(printf '%s\n' "$frames" | cut -d' ' -f2)"

data="$(payloads_of 1)"
signon="$(printf '%s\n' "$data" | head -n1)"
printf '%s\n' "$signon" | grep -qxE -- "$(signon_pattern "$roasted")" \
  || fail "the sign-on command: expected $(signon_pattern "$roasted") (a pattern), seen $signon"

expected="$(printf '%s\n' \
  'toc_add_buddy "BobSmith" "amy" "Carl3" "dave" "eve" "frank" "gina" "hal" "ivy" "jo"\x00' \
  'toc_set_caps\x00' \
  'toc_add_buddy "kimlee" "Lou"\x00' \
  'toc_init_done\x00' \
  "$info_line" \
  'toc_set_config {m 1\x0ag friends\x0ab bobsmith\x0ab amy\x0ab carl3\x0ab dave\x0ab eve\x0ab frank\x0ab gina\x0ab hal\x0ab ivy\x0ab jo\x0ag workmates\x0ab kimlee\x0ab lou\x0a}\x00')"
expect_same "the data frames after the sign-on command" "$expected" "$(printf '%s\n' "$data" | tail -n +2)"

# The upload comes with the timer's tick, not at once: its interval is a
# second, so it cannot arrive much sooner than that after the profile.
times="$SCRATCH/server.times"
info_ms="$(grep -F ' FRAME 1 2 ' "$times" | grep -F 'toc_set_info' | head -n1 | cut -d' ' -f1)"
config_ms="$(grep -F ' FRAME 1 2 ' "$times" | grep -F 'toc_set_config' | head -n1 | cut -d' ' -f1)"
[ $((config_ms - info_ms)) -ge 500 ] \
  || fail "the upload came $((config_ms - info_ms)) ms after the profile; expected about one second (the timer's interval)"
step "PASS"
