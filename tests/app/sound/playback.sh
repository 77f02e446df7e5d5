#!/bin/bash
# Plays wave files through SoundPlayer into a private sound server with a
# null sink and measures what reaches the sink: every sound arrives whole,
# a second sound cuts the first off, a program ends cleanly while or right
# after its sound plays, a missing file plays nothing.
#   playback.sh SOUNDPROBE
# Exits 77 (skipped) when the sound tools are not installed; under ./test.sh,
# which sets BRINDLE_REQUIRE_ALL_TESTS=1, that is a failure instead. The
# sound server and the environment come from tests/support/desktop.sh.
set -u

source "$(dirname "$0")/../../support/desktop.sh"

PROBE=$1
HERE=$(cd "$(dirname "$0")" && pwd)
CHIME=$HERE/../../../resources/SP0000.wav

[ -x "$PROBE" ] || fail "no player program at $PROBE"
need_tools parecord sox soxi

# A failed check is noted and the others still run; the script fails at the end.
FAILED=0
check_failed() {
    echo "FAIL: $*"
    FAILED=1
}

start_sound

# Test sounds: plain PCM, a steady tone from the first sample to the last.
sox -n -r 44100 -c 1 -b 16 -e signed-integer "$SCRATCH/mono16.wav" synth 0.5 sine 880 vol 0.5
sox -n -r 22050 -c 2 -b 8 -e unsigned-integer "$SCRATCH/stereo8.wav" synth 0.7 sine 660 vol 0.5
sox -n -r 44100 -c 1 -b 16 -e signed-integer "$SCRATCH/long.wav" synth 3.0 sine 440 vol 0.5
sox -n -r 44100 -c 1 -b 16 -e signed-integer "$SCRATCH/short.wav" synth 0.4 sine 1000 vol 0.5

# record NAME PROBE-ARGS...: records the sink while the probe plays.
record() {
    local out=$SCRATCH/$1.rec.wav
    shift
    parecord --device=nullsink.monitor --file-format=wav --rate=44100 --channels=1 \
        --format=s16le "$out" &
    REC_PID=$!
    track_pid "$REC_PID"
    # The recording starts late on a busy machine: wait until its stream is
    # attached to the monitor before anything plays.
    wait_until 5 sh -c '[ -n "$(pactl list short source-outputs)" ]'
    sleep 0.2
    "$PROBE" "$@" >"$SCRATCH/probe.out" 2>"$SCRATCH/probe.err"
    PROBE_RC=$?
    sleep 0.5
    kill -INT "$REC_PID"
    wait "$REC_PID"
    forget_pid "$REC_PID"
    REC_PID=
    # The next recording must not see this one's stream.
    wait_until 5 sh -c '[ -z "$(pactl list short source-outputs)" ]'
}

# Seconds from the first to the last sound in a recording (0 when silent).
sound_length() {
    sox "$1" "$1.trim.wav" silence 1 0.01 1% reverse silence 1 0.01 1% reverse
    local len
    len=$(soxi -D "$1.trim.wav" 2>/dev/null)
    echo "${len:-0}"
}

# within A B TOLERANCE: |A - B| < TOLERANCE
within() {
    awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d < t) }'
}

# Whole sounds, in two sample formats.
for name in mono16 stereo8; do
    record "$name" "$SCRATCH/$name.wav"
    expected=$(soxi -D "$SCRATCH/$name.wav")
    got=$(sound_length "$SCRATCH/$name.rec.wav")
    echo "$name: file ${expected}s, recorded ${got}s"
    [ "$PROBE_RC" -eq 0 ] && grep -qx finished "$SCRATCH/probe.out" ||
        check_failed "$name: the probe did not finish (status $PROBE_RC): $(cat "$SCRATCH/probe.out" "$SCRATCH/probe.err")"
    within "$got" "$expected" 0.05 || check_failed "$name: recorded ${got}s of a ${expected}s file"
done

# The shipped chime plays; it fades out, so its trimmed length is shorter.
record chime "$CHIME"
got=$(sound_length "$SCRATCH/chime.rec.wav")
echo "chime: recorded ${got}s"
[ "$PROBE_RC" -eq 0 ] && grep -qx finished "$SCRATCH/probe.out" ||
    check_failed "chime: the probe did not finish (status $PROBE_RC): $(cat "$SCRATCH/probe.out" "$SCRATCH/probe.err")"
awk -v g="$got" 'BEGIN { exit !(g > 0.4 && g < 0.65) }' || check_failed "chime: recorded ${got}s"

# A second sound cuts the first off: what plays is the first up to the
# second's start, then the whole second.
record cut "$SCRATCH/long.wav" 400 "$SCRATCH/short.wav"
offset=$(awk '$1 == "offset" { print $2 / 1000 }' "$SCRATCH/probe.out")
second=$(soxi -D "$SCRATCH/short.wav")
got=$(sound_length "$SCRATCH/cut.rec.wav")
expected=$(awk -v o="${offset:-0}" -v s="$second" 'BEGIN { print o + s }')
echo "cut: second sound ${offset}s after the first, expected ${expected}s, recorded ${got}s"
[ "$PROBE_RC" -eq 0 ] && [ -n "$offset" ] && grep -qx finished "$SCRATCH/probe.out" ||
    check_failed "cut: the probe did not play both (status $PROBE_RC): $(cat "$SCRATCH/probe.out" "$SCRATCH/probe.err")"
within "$got" "$expected" 0.1 || check_failed "cut: recorded ${got}s, expected ${expected}s"

# A program that ends while its sound plays, or right after one ended,
# ends cleanly every time: the sound's connection is closed before the
# program's end, with no reply from the server read afterwards.
ENDS=${BRINDLE_SOUND_ENDS:-25}
bad=0
for i in $(seq 1 "$ENDS"); do
    "$PROBE" --end "$SCRATCH/long.wav" $((20 + i * 7)) >"$SCRATCH/end.out" 2>"$SCRATCH/end.err"
    rc=$?
    if [ "$rc" -ne 0 ] || ! grep -qx ended "$SCRATCH/end.out"; then
        bad=$((bad + 1))
        echo "end $i: status $rc: $(cat "$SCRATCH/end.out" "$SCRATCH/end.err" | head -n 3)"
    fi
    "$PROBE" "$SCRATCH/short.wav" >"$SCRATCH/end.out" 2>"$SCRATCH/end.err"
    rc=$?
    if [ "$rc" -ne 0 ] || ! grep -qx finished "$SCRATCH/end.out"; then
        bad=$((bad + 1))
        echo "end after a whole sound $i: status $rc: $(cat "$SCRATCH/end.out" "$SCRATCH/end.err" | head -n 3)"
    fi
done
echo "ends: $((ENDS * 2)) runs, $bad unclean"
[ "$bad" -eq 0 ] || check_failed "ends: $bad of $((ENDS * 2)) runs did not end cleanly"

# A missing file plays nothing and says nothing.
record missing "$SCRATCH/no-such-file.wav"
peak=$(sox "$SCRATCH/missing.rec.wav" -n stat 2>&1 | awk '/^Maximum amplitude/ { print $3 }')
echo "missing: peak amplitude $peak"
grep -qx silent "$SCRATCH/probe.out" || check_failed "missing: the probe played: $(cat "$SCRATCH/probe.out")"
[ -s "$SCRATCH/probe.err" ] && check_failed "missing: the player printed: $(cat "$SCRATCH/probe.err")"
awk -v p="${peak:-1}" 'BEGIN { exit !(p == 0) }' || check_failed "missing: the recording is not silent"

if [ "$FAILED" -ne 0 ]; then
    echo "--- sound server log"
    tail -n 30 "$SCRATCH/pulse.log"
    exit 1
fi
echo "PASS"
