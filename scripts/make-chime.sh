#!/bin/sh
# Writes the bot's notification sound: a two-note chime (C6 then G6, each
# with a soft octave overtone and a bell-like decay), 0.6 s, 16-bit mono PCM
# at 44100 Hz. Usage: scripts/make-chime.sh [output.wav]
set -eu
OUT=${1:-"$(dirname "$0")/../resources/SP0000.wav"}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# -D: no dither, so the same sox writes the same bytes every time.
note() { # frequency, its octave, start, length, fade-out length, file
    sox -D -n -r 44100 -c 1 -b 16 -e signed-integer "$6" \
        synth "$4" sine "$1" sine mix "$2" vol 0.8 fade t 0.004 "$4" "$5" pad "$3"
}
note 1046.5 2093 0 0.6 0.59 "$TMP/low.wav"
note 1568 3136 0.12 0.48 0.47 "$TMP/high.wav"
sox -D -m "$TMP/low.wav" "$TMP/high.wav" -r 44100 -c 1 -b 16 -e signed-integer "$OUT" \
    gain -n -6 trim 0 0.6
