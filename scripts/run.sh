#!/usr/bin/env bash
# Builds the game and the settings program and runs the game on the sample
# game in data/: in a window where a display exists (ZORV_HEADLESS=1 asks for
# headless all the same), headless elsewhere, where ZORV_HEADLESS_FRAMES
# (default 300 here) ends the run after that many frames. Where a display
# exists and there is no settings record yet, the game starts the settings
# dialog, whose Launch starts the game again; without a display a record is
# written for it, as CI runs. Usage: scripts/run.sh [game arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset dev
cmake --build --preset dev --target zorv zorv_setup_program mkconfig
cd build/dev/game
# Without a display there is no settings dialog: a record for the sample game,
# as the dialog would write it.
if [ -z "${DISPLAY:-}" ] && [ ! -f config.bin ]; then ../tools/mkconfig config.bin; fi
export ZORV_HEADLESS_FRAMES="${ZORV_HEADLESS_FRAMES:-300}"
exec ./zorv "$@"
