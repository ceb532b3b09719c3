#!/usr/bin/env bash
# Builds the game and runs it on the sample game in data/: in a window where
# a display exists (ZORV_HEADLESS=1 asks for headless all the same), headless
# elsewhere, where ZORV_HEADLESS_FRAMES (default 300 here) ends the run after
# that many frames. Usage: scripts/run.sh [game arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset dev
cmake --build --preset dev --target zorv mkconfig
cd build/dev/game
# A settings record for the sample game, as the settings program would write it.
[ -f config.bin ] || ../tools/mkconfig config.bin
export ZORV_HEADLESS_FRAMES="${ZORV_HEADLESS_FRAMES:-300}"
exec ./zorv "$@"
