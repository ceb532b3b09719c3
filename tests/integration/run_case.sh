#!/usr/bin/env bash
# Runs the real game binary, headless, over one game folder and checks the run.
# Usage: run_case.sh ZORV MKCONFIG DATA_DIR FRAMES [VERDICT...]
# The game's standard output must hold "PASS <verdict>" for every verdict named
# and no "FAIL" line; the run must exit 0 and leave no crash report. With
# ZORV_CLEAN_LOGS=1 the error log must stay empty too.
# A case that ends the game by a fatal report sets ZORV_EXPECT_REPORT to a text
# its one crash report must hold: the run must then exit 1 with that report.
# With ZORV_INPUT_SCRIPT_2 the game runs twice in one folder (see below).
set -u
zorv="$1" mkconfig="$2" data="$3" frames="$4"
shift 4
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A hard link where the folder shares the build's file system: the sanitised
# binary is large, and a copy per case fills a small disk.
ln -f "$zorv" "$work/zorv" 2>/dev/null || cp "$zorv" "$work/zorv"
# The interface text face the build stages beside the program.
[ -f "$(dirname "$zorv")/verdana.ttf" ] && cp "$(dirname "$zorv")/verdana.ttf" "$work/"
cp -rL "$data" "$work/data"
[ -f "$data/program/zorv_extra.ini" ] && cp "$data/program/zorv_extra.ini" "$work/"
"$mkconfig" "$work/config.bin" >/dev/null || { echo "mkconfig failed"; exit 1; }
cd "$work"
# ZORV_CASE_WINDOW=1 runs the game in a window on the display (the case ends itself).
headless=1
[ "${ZORV_CASE_WINDOW:-0}" = 1 ] && headless=0
ZORV_HEADLESS=$headless ZORV_HEADLESS_FRAMES="$frames" timeout 120 ./zorv >stdout.txt 2>stderr.txt
code=$?
cat stdout.txt
status=0
# ZORV_INPUT_SCRIPT_2 starts the game a second time in the same folder, with
# that input script and ZORV_CASE_RUN=2; both runs must end well.
if [ -n "${ZORV_INPUT_SCRIPT_2:-}" ]; then
    if [ "$code" -ne 0 ]; then echo "first run: exit code $code"; cat stderr.txt; status=1; fi
    mv stdout.txt stdout1.txt
    ZORV_CASE_RUN=2 ZORV_INPUT_SCRIPT="$ZORV_INPUT_SCRIPT_2" ZORV_HEADLESS=$headless \
        ZORV_HEADLESS_FRAMES="$frames" timeout 120 ./zorv >stdout.txt 2>stderr.txt
    code=$?
    cat stdout.txt
    cat stdout1.txt >>stdout.txt
fi
reports=()
[ -d logs/ErrorLogs ] && reports=(logs/ErrorLogs/*)
if [ -n "${ZORV_EXPECT_REPORT:-}" ]; then
    if [ "$code" -ne 1 ]; then echo "exit code $code, not 1"; cat stderr.txt; status=1; fi
    if [ ${#reports[@]} -ne 1 ]; then
        echo "${#reports[@]} crash reports, not one"; status=1
    elif ! grep -qF -- "$ZORV_EXPECT_REPORT" "${reports[0]}"; then
        echo "the crash report lacks \"$ZORV_EXPECT_REPORT\":"; cat "${reports[0]}"; status=1
    elif grep -q '^Backtrace' "${reports[0]}"; then
        echo "a signal ended the game:"; cat "${reports[0]}"; status=1
    fi
else
    if [ "$code" -ne 0 ]; then echo "exit code $code"; cat stderr.txt; status=1; fi
    if [ ${#reports[@]} -gt 0 ]; then
        echo "crash report written:"; cat "${reports[@]}"; status=1
    fi
fi
[ -d logs ] || { echo "no logs folder"; status=1; }
# The Lua time log is not among them: it holds the commands that took more
# than a second, which says how loaded the machine was, not how the game ran.
if [ "${ZORV_CLEAN_LOGS:-0}" = 1 ] && [ -s logs/errlog.txt ]; then
    echo "logs/errlog.txt is not empty:"; cat logs/errlog.txt; status=1
fi
if grep -q '^FAIL' stdout.txt; then status=1; fi
for v in "$@"; do
    grep -qx "PASS $v" stdout.txt || { echo "missing verdict: $v"; status=1; }
done
exit $status
