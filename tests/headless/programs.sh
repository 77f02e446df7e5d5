#!/bin/bash
# The program run on each event, with the real service and start=0 (no
# message is sent, the programs run all the same): its environment and its
# arguments exactly, from a Run in the double quotes of the README; one that
# sleeps (a bash script, which keeps the signal mask it is given) gets
# SIGTERM at the time limit and is ended with what it started; a job a
# program leaves behind is ended when it exits; one that exits 3 is one
# warning and the bot goes on; six events at once never run more than four
# programs at a time and all six run. A settings file its group or others
# can write, or in a folder they can write, with a Run key: exit 2, the file
# or the folder named, nothing run; a program named by a relative path:
# exit 2, naming Run.
#   programs.sh <brindle> <brindled> <toc_test_server> <label_probe> <SP0000.wav>
source "$(dirname "$0")/service_lib.sh"

need_tools flock date

# A zone with an offset of hours and minutes, west of UTC.
export TZ=America/St_Johns
start_server '{m 1\ng Friends\nb Bob Smith\nb Sleepy Sam\nb Left Behind\nb Three Tries\ng Crowd\nb Crowd 1\nb Crowd 2\nb Crowd 3\nb Crowd 4\nb Crowd 5\nb Crowd 6\n}'

OUT="$SCRATCH/out"
mkdir -p "$OUT/env" "$OUT/sleeper" "$OUT/leaver" "$OUT/crowd"

# Writes its arguments, one "arg=" line each, the six variables, its stdin,
# how many of the bot's descriptors it has and the names of all BRINDLE_
# variables to $1/<event>.
cat >"$SCRATCH/record env.sh" <<'EOF'
#!/bin/sh
out="$1/$BRINDLE_EVENT"
shift
{
  for arg in "$@"; do printf 'arg=%s\n' "$arg"; done
  for name in EVENT EVENT_TEXT BUDDY GROUP BOT; do
    eval "printf 'BRINDLE_%s=%s\n' $name \"\$BRINDLE_$name\""
  done
  printf 'HOME=%s\n' "$HOME"
  printf 'stdin=%s\n' "$(readlink /proc/self/fd/0)"
  # None of the bot's own descriptors: its connection, signalfd, event
  # descriptors, the history's files.
  printf 'bot descriptors=%s\n' "$(ls -l /proc/$$/fd | grep -cE 'socket:|anon_inode:|sqlite')"
  env | sed -n 's/^\(BRINDLE_[A-Z_]*\)=.*/\1/p' | sort | tr '\n' ' '
  echo
} >"$out.part"
printf '%s\n' "$BRINDLE_TIME" >"$out.time"
mv "$out.part" "$out"
EOF

# Notes its start, the process ids of itself and of the sleep it starts, and
# a SIGTERM; sleeps far longer than the time limit. The sleep is left to the
# signal its process group gets.
cat >"$SCRATCH/sleeper.sh" <<'EOF'
#!/bin/bash
trap 'echo TERM >>"$1/signals"; exit 143' TERM
date +%s.%N >"$1/started"
sleep 40 &
child=$!
echo "$$ $child" >"$1/pids"
wait "$child"
EOF

# Leaves a sleep behind, notes its process id and exits at once.
cat >"$SCRATCH/leaver.sh" <<'EOF'
#!/bin/sh
sleep 300 >/dev/null 2>&1 &
echo "$!" >"$1/job"
exit 0
EOF

cat >"$SCRATCH/three.sh" <<'EOF'
#!/bin/sh
echo "three: the first line"
echo "three: the second line" >&2
exit 3
EOF

# Counts the runs at once in $1/count under a lock, noting each count on
# entry in $1/peaks. The first runs wait (up to 5 s) until four run together,
# so that a limit of four is reached whatever the machine's speed; each then
# stays a second more, long enough for a fifth started alongside to be
# counted with them.
cat >"$SCRATCH/crowd.sh" <<'EOF'
#!/bin/sh
dir="$1"
add() {
  flock "$dir/lock" sh -c 'n=$(($(cat "$1/count") + $2)); echo "$n" >"$1/count"; [ "$2" -lt 0 ] || echo "$n" >>"$1/peaks"' _ "$dir" "$1"
}
add 1
tries=0
while [ ! -d "$dir/four" ] && [ "$tries" -lt 50 ]; do
  [ "$(cat "$dir/count")" -ge 4 ] && mkdir -p "$dir/four"
  sleep 0.1
  tries=$((tries + 1))
done
sleep 1
add -1
printf '%s\n' "$BRINDLE_BUDDY" >>"$dir/ran"
EOF
echo 0 >"$OUT/crowd/count"
chmod 755 "$SCRATCH"/*.sh

# The arguments as the Run key writes them, and as they must arrive; the
# last in double quotes, so that the value starts and ends with one.
ARGUMENTS="\"two words\" plain 'single  quoted' back\\ slash \"a \\\"quote\\\"\" '' \"the end\""
EXPECTED_ARGUMENTS="arg=two words
arg=plain
arg=single  quoted
arg=back slash
arg=a \"quote\"
arg=
arg=the end"

settings() {
  printf '%s\r\n' "[General]" "bot=$BOT_NAME" "PW=$PASSWORD" "User=$RECIPIENT" "start=0" \
    "Notify=signon,away" "Server=127.0.0.1:$PORT" "$@" >"$PROGRAM_DIR/Config.ini"
  chmod 600 "$PROGRAM_DIR/Config.ini"
}
settings "Run=\"$SCRATCH/record env.sh\" '$OUT/env' $ARGUMENTS" \
  "[Buddy Sleepy Sam]" "Run=$SCRATCH/sleeper.sh $OUT/sleeper" \
  "[Buddy Left Behind]" "Run=$SCRATCH/leaver.sh $OUT/leaver" \
  "[Buddy Three Tries]" "Run=$SCRATCH/three.sh" \
  "[Group Crowd]" "Run=$SCRATCH/crowd.sh $OUT/crowd"

# Whether process $1 is gone (a zombie no one has reaped yet counts as gone).
gone() {
  ! kill -0 "$1" 2>/dev/null || [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" = Z ]
}

start_bot
wait_payload 1 'toc_init_done\x00'

step "a program that sleeps is started"
server_command 'send UPDATE_BUDDY:Sleepy Sam:T:0:1700000000:0: O '
wait_until 20 test -s "$OUT/sleeper/pids" || fail "the sleeping program did not start"
read -r sleeper_pid sleep_pid <"$OUT/sleeper/pids"

step "a job a program leaves behind is ended when the program exits"
server_command 'send UPDATE_BUDDY:Left Behind:T:0:1700000000:0: O '
wait_until 20 test -s "$OUT/leaver/job" || fail "the program that leaves a job did not run"
job_pid="$(cat "$OUT/leaver/job")"
wait_until 5 bash -c "$(declare -f gone); gone $job_pid" || fail "the job left behind still runs"

step "one that exits 3: one warning with its status and first line; the bot goes on"
server_command 'send UPDATE_BUDDY:Three Tries:T:0:1700000000:0: O '
wait_until 20 grep -q 'three\.sh' "$LOG" || fail "no warning about the program that exits 3"
expect_same "the warnings about runs" \
  "brindle.run (warning): Run: $SCRATCH/three.sh: exit status 3: three: the first line" \
  "$(grep -F 'brindle.run' "$LOG")"

step "the environment and the arguments, for a sign-on and a going away"
before="$(date +%s)"
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O '
server_command 'send UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: OU'
wait_until 20 test -s "$OUT/env/signon" -a -s "$OUT/env/away" \
  || fail "the program did not run for both events: $(ls "$OUT/env")"
after="$(date +%s)"
names="$( (printf '%s\n' BRINDLE_EVENT BRINDLE_EVENT_TEXT BRINDLE_BUDDY BRINDLE_GROUP BRINDLE_TIME BRINDLE_BOT
  env | sed -n 's/^\(BRINDLE_[A-Z_]*\)=.*/\1/p') | sort | tr '\n' ' ')"
for event in signon:signed\ on away:went\ away; do
  expect_same "what the program saw for $event" "$EXPECTED_ARGUMENTS
BRINDLE_EVENT=${event%%:*}
BRINDLE_EVENT_TEXT=${event#*:}
BRINDLE_BUDDY=Bob Smith
BRINDLE_GROUP=Friends
BRINDLE_BOT=$BOT_NAME
HOME=$HOME
stdin=/dev/null
bot descriptors=0
$names" "$(cat "$OUT/env/${event%%:*}")"
  # ISO 8601 with the offset, to the second: the local time of this zone at
  # a second within the test's.
  time="$(cat "$OUT/env/${event%%:*}.time")"
  [[ "$time" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}$ ]] \
    || fail "BRINDLE_TIME for $event is not ISO 8601 with the offset: $time"
  seconds="$(date -d "$time" +%s)" || fail "BRINDLE_TIME for $event is no time: $time"
  [ "$seconds" -ge "$before" ] && [ "$seconds" -le "$after" ] \
    || fail "BRINDLE_TIME for $event is $time, not between $(date -d "@$before" -Iseconds) and $(date -d "@$after" -Iseconds)"
  [ "$time" = "$(date -d "@$seconds" +%Y-%m-%dT%H:%M:%S%:z)" ] \
    || fail "BRINDLE_TIME for $event is $time, not the local time $(date -d "@$seconds" -Iseconds)"
done

step "the sleeping program and what it started are ended within 13 s"
started="$(cat "$OUT/sleeper/started")"
wait_until 15 bash -c "$(declare -f gone); gone $sleeper_pid && gone $sleep_pid" \
  || fail "the sleeping program still runs"
ended="$(date +%s.%N)"
awk -v s="$started" -v e="$ended" 'BEGIN { exit !(e - s <= 13) }' \
  || fail "the sleeping program ran $(awk -v s="$started" -v e="$ended" 'BEGIN { print e - s }') s"
wait_until 5 grep -qF "brindle.run (warning): Run: $SCRATCH/sleeper.sh: ended after 10 s" "$LOG" \
  || fail "the log should say the sleeping program was ended after 10 s"
[ -s "$OUT/sleeper/signals" ] || fail "the sleeping program was not sent SIGTERM first"

step "six events at once: at most four programs at a time, all six run"
for i in 1 2 3 4 5 6; do
  printf 'send UPDATE_BUDDY:Crowd %d:T:0:1700000000:0: O \n' "$i"
done >"$SERVER_FIFO"
wait_until 30 sh -c '[ "$(wc -l <"$1")" -ge 6 ]' _ "$OUT/crowd/ran" \
  || fail "not all six programs ran: $(cat "$OUT/crowd/ran" 2>/dev/null)"
expect_same "the buddies the programs ran for" "$(printf 'Crowd %d\n' 1 2 3 4 5 6)" \
  "$(sort "$OUT/crowd/ran")"
expect_same "the most programs running at once" 4 "$(sort -n "$OUT/crowd/peaks" | tail -n1)"

step "nothing was sent, no warning more, the bot still signed on"
[ "$(payloads_of 1 | grep -c toc_send_im)" = 0 ] || fail "start=0 sent messages"
[ "$(log_count '^brindle\.run')" = 2 ] || fail "expected two warnings about runs: $(cat "$LOG")"
[ "$(accepted)" = 1 ] || fail "the bot connected again"
kill -TERM "$BOT_PID"
wait_bot
[ "$BOT_STATUS" = 0 ] || fail "expected exit status 0 on SIGTERM, got $BOT_STATUS"

step "a settings file its group or others can write, with Run: exit 2, the file named"
rm -f "$OUT/env/"*
# Run in [General] in a file its group can write; Run in a buddy's section
# only, in a file others can write.
refused() {
  local mode="$1"
  shift
  settings "$@"
  chmod "$mode" "$PROGRAM_DIR/Config.ini"
  start_bot
  wait_bot
  [ "$BOT_STATUS" = 2 ] || fail "expected exit status 2 with mode $mode, got $BOT_STATUS"
  grep -qF "$PROGRAM_DIR/Config.ini" "$LOG" || fail "the log should name the settings file: $(cat "$LOG")"
  grep -q 'Run' "$LOG" || fail "the log should name Run: $(cat "$LOG")"
}
refused 620 "Run='$SCRATCH/record env.sh' '$OUT/env'"
grep -qF "; chmod 600 $PROGRAM_DIR/Config.ini fixes it" "$LOG" \
  || fail "the log should say how to fix the file's mode: $(cat "$LOG")"
refused 602 "[Buddy Bob Smith]" "Run='$SCRATCH/record env.sh' '$OUT/env'"

step "a settings file of the user's alone in a folder others can write, with Run: exit 2, the folder named"
folder_mode="$(stat -c %a "$PROGRAM_DIR")"
chmod 777 "$PROGRAM_DIR"
refused 600 "Run='$SCRATCH/record env.sh' '$OUT/env'"
grep -qF "the folder $PROGRAM_DIR on the way to it can be written by its group or others; chmod go-w $PROGRAM_DIR fixes it" "$LOG" \
  || fail "the log should name the folder: $(cat "$LOG")"
chmod "$folder_mode" "$PROGRAM_DIR"

step "a program named by a relative path: exit 2, naming Run"
refused 600 "[Group Crowd]" "Run=scripts/crowd.sh $OUT/crowd"
grep -qF 'Run in [Group Crowd]: the program "scripts/crowd.sh" is a relative path' "$LOG" \
  || fail "the log should say the path is relative: $(cat "$LOG")"
[ "$(accepted)" = 1 ] || fail "a service with a refused Run connected"
[ -z "$(ls "$OUT/env")" ] || fail "a refused Run ran"
step "PASS"
