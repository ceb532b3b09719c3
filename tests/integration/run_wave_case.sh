#!/usr/bin/env bash
# Runs a game folder with OpenAL-soft's file output: the game's mix goes to a
# WAV file, which wavcheck reads back through the game's own reader.
# Usage: run_wave_case.sh ZORV MKCONFIG DATA_DIR FRAMES WAVCHECK [VERDICT...]
set -u
zorv="$1" mkconfig="$2" data="$3" frames="$4" wavcheck="$5"
shift 5
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
printf '[general]\nfrequency = 44100\nchannels = stereo\nsample-type = int16\n[wave]\nfile = %s\n' \
    "$tmp/mix.wav" > "$tmp/alsoft.conf"
ALSOFT_CONF="$tmp/alsoft.conf" ALSOFT_DRIVERS=wave ZORV_SOUND=openal \
    bash "$(dirname "$0")/run_case.sh" "$zorv" "$mkconfig" "$data" "$frames" "$@" || exit 1
[ -f "$tmp/mix.wav" ] || { echo "no mix written"; exit 1; }
"$wavcheck" "$tmp/mix.wav"
