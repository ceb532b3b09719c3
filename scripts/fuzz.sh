#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Every target runs, whatever the others found; the targets that failed are
# listed at the end and make the exit status 1. A target whose reader needs
# valid files to start from gets a corpus made by code (mkseeds).
# Usage: scripts/fuzz.sh [seconds per target, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
bash scripts/deps.sh
if ! command -v clang++ >/dev/null; then
    sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get install -y --no-install-recommends clang
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
shopt -s nullglob
targets=(build/fuzz/tests/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then echo "no fuzz targets"; exit 0; fi
seeds=build/fuzz/tests/fuzz/mkseeds
failed=()
for t in "${targets[@]}"; do
    [ -x "$t" ] || continue
    name="$(basename "$t")"
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    if [ -x "$seeds" ]; then
        code=0
        "$seeds" "${name#fuzz_}" "$corpus" || code=$?
        if [ "$code" -eq 1 ]; then failed+=("$name (seeds)"); continue; fi
    fi
    echo "== $name for ${seconds}s"
    if ! "$t" -max_total_time="$seconds" -rss_limit_mb=2048 "$corpus"; then
        failed+=("$name")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz targets that failed: ${failed[*]}"
    exit 1
fi
echo "every fuzz target ran clean"
