#!/usr/bin/env bash
# Builds everything and runs every test suite. Usage: scripts/test.sh [preset]
# (presets: dev, asan, release; default dev).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
bash scripts/deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset"
