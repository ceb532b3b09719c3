#!/usr/bin/env bash
# The game on a display: windowed and full screen from the settings record,
# each showing the sample's main menu over the whole window, and ended by
# closing its window as a person does (the game must end in order with exit
# code 0 and no crash report); full screen at a mode the display lacks takes
# the device-creation failure to the settings program.
# Usage: game_window.sh ZORV MKCONFIG XWINDOW DATA_DIR
set -u
zorv="$1" mkconfig="$2" xwindow="$3" data="$4"
title="Zorv Mirevo"
status=0
fail() { echo "FAIL: $*"; status=1; }
# Every game folder made goes when the script ends, however it ends.
folders=()
trap 'rm -rf "${folders[@]}"' EXIT

# A pixel as the window tool prints it: six hex digits. Anything else (no
# window any more, a failed read) matches no colour.
is_pixel() { [[ "$1" =~ ^[0-9A-Fa-f]{6}$ ]]; }

# The sample opens on its main menu, a desktop of the colour 183050 over the
# whole window: (24, 48, 80), give or take rounding.
near_menu() {
    local px=$1
    is_pixel "$px" || return 1
    local r=$((16#${px:0:2})) g=$((16#${px:2:2})) b=$((16#${px:4:2}))
    [ $((r - 24)) -le 3 ] && [ $((24 - r)) -le 3 ] && [ $((g - 48)) -le 3 ] &&
        [ $((48 - g)) -le 3 ] && [ $((b - 80)) -le 3 ] && [ $((80 - b)) -le 3 ]
}

# A game folder with the sample data, the interface text face the build
# stages beside the program, and the record's keys given: its path in `work`.
# A folder that cannot be made ends the script as a failure.
folder() {
    work="$(mktemp -d)" || { echo "FAIL: no temporary folder"; exit 1; }
    folders+=("$work")
    { ln -f "$zorv" "$work/zorv" 2>/dev/null || cp "$zorv" "$work/zorv"; } &&
        cp -rL "$data" "$work/data" &&
        cp "$data/program/zorv_extra.ini" "$work/" &&
        "$mkconfig" "$work/config.bin" "$@" >/dev/null ||
        { echo "FAIL: the game folder could not be made"; exit 1; }
    if [ -f "$(dirname "$zorv")/verdana.ttf" ]; then
        cp "$(dirname "$zorv")/verdana.ttf" "$work/" || { echo "FAIL: no text face"; exit 1; }
    fi
}

# Starts the game, waits for its window, checks its client size, lets it run,
# closes the window and checks the end.
run_and_close() {
    local name="$1" size="$2"
    shift 2
    local work
    folder "$@"
    (cd "$work" && exec timeout 120 ./zorv >stdout.txt 2>stderr.txt) &
    local pid=$!
    local got
    got="$("$xwindow" wait "$title")" || fail "$name: no window"
    [ "$got" = "$size" ] || fail "$name: the window's client area is $got, not $size"
    sleep 2
    kill -0 $pid 2>/dev/null || fail "$name: the game ended before its window was closed"
    [ -n "${ZORV_SHOTS:-}" ] && "$xwindow" shot "$title" "$ZORV_SHOTS/$name.png"
    # On a busy machine a window can still show part of an earlier frame
    # (or none yet) when first read, so a pixel gets up to thirty seconds to
    # show the frame's colour; a right picture passes at its first look.
    local w=${size%x*} h=${size#*x}
    expect() {
        local test=$1 what=$2 x=$3 y=$4 px tries
        for tries in $(seq 30); do
            px="$("$xwindow" pixel "$title" "$x" "$y")"
            "$test" "$px" && return
            sleep 1
        done
        fail "$name: pixel $x $y is $px, not $what"
    }
    for at in "1 1" "$((w - 2)) 1" "1 $((h - 2))" "$((w - 2)) $((h - 2))"; do
        expect near_menu "the main menu's colour" $at
    done
    "$xwindow" close "$title" || fail "$name: cannot close the window"
    wait $pid
    local code=$?
    [ $code -eq 0 ] || { fail "$name: exit code $code"; cat "$work/stderr.txt"; }
    grep -q "Display: OpenGL" "$work/logs/log.txt" || fail "$name: the log does not name the OpenGL backend"
    if [ -d "$work/logs/ErrorLogs" ] && [ -n "$(ls "$work/logs/ErrorLogs")" ]; then
        fail "$name: crash report written"
        cat "$work"/logs/ErrorLogs/*
    fi
    [ $status -eq 0 ] && echo "PASS $name"
    rm -rf "$work"
}

mode="$(xdpyinfo 2>/dev/null | awk '/dimensions:/ {print $2; exit}')"
[ -n "$mode" ] || mode=1024x768
# A window's client area is the mode's size; its caption lies outside it.
run_and_close windowed 800x600 width=800 height=600 fullscreen=0
run_and_close full_screen "$mode" width="${mode%x*}" height="${mode#*x}" fullscreen=1

# A full-screen mode the display does not have.
folder width=2000 height=1500 fullscreen=1
(cd "$work" && timeout 60 ./zorv >stdout.txt 2>stderr.txt)
grep -q "d3d.CreateDevice failed(" "$work/stderr.txt" ||
    { fail "missing mode: no device-creation failure"; cat "$work/stderr.txt"; }
grep -q "setup" "$work/stderr.txt" || fail "missing mode: the settings program is not asked for"
[ $status -eq 0 ] && echo "PASS missing_mode"
rm -rf "$work"
exit $status
