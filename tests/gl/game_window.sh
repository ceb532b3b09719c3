#!/usr/bin/env bash
# The game on a display: windowed and full screen from the settings record,
# each showing the sample's planet system (the planet, the sun's flare and,
# in the corners, where nothing stands, the frame's clear colour) and ended by
# closing its window as a person does (the game must end in order with exit
# code 0 and no crash report); full screen at a mode the display lacks takes
# the device-creation failure to the settings program.
# Usage: game_window.sh ZORV MKCONFIG XWINDOW DATA_DIR
set -u
zorv="$1" mkconfig="$2" xwindow="$3" data="$4"
title="Zorv Mirevo"
status=0
fail() { echo "FAIL: $*"; status=1; }

# The render root clears to (0.05, 0.1, 0.15): 0D1A26, give or take rounding.
near_clear() {
    local px=$1
    local r=$((16#${px:0:2})) g=$((16#${px:2:2})) b=$((16#${px:4:2}))
    [ $((r - 13)) -le 3 ] && [ $((13 - r)) -le 3 ] && [ $((g - 26)) -le 3 ] &&
        [ $((26 - g)) -le 3 ] && [ $((b - 38)) -le 3 ] && [ $((38 - b)) -le 3 ]
}

# The planet's lit blue: far more blue than red (the clear colour, the stars
# and the lens glow are near grey).
planet_blue() {
    local px=$1
    local r=$((16#${px:0:2})) b=$((16#${px:4:2}))
    [ $((b - r)) -ge 50 ]
}

# The sun's glow: bright in every channel.
sun_bright() {
    local px=$1
    local r=$((16#${px:0:2})) g=$((16#${px:2:2})) b=$((16#${px:4:2}))
    [ $r -ge 176 ] && [ $g -ge 176 ] && [ $b -ge 176 ]
}

# A game folder with the sample data and the record's keys given.
folder() {
    local work
    work="$(mktemp -d)"
    cp "$zorv" "$work/zorv"
    cp -rL "$data" "$work/data"
    cp "$data/program/zorv_extra.ini" "$work/"
    "$mkconfig" "$work/config.bin" "$@" >/dev/null || { echo "mkconfig failed"; exit 1; }
    echo "$work"
}

# Starts the game, waits for its window, checks its client size, lets it run,
# closes the window and checks the end.
run_and_close() {
    local name="$1" size="$2"
    shift 2
    local work
    work="$(folder "$@")"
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
        expect near_clear "the frame's clear colour" $at
    done
    # The camera at the system's centre looks 17 degrees aside from the
    # planet (5000 units away, radius 1500), with a vertical field of view
    # of 60 degrees: the planet's disc spans from the middle of the view to
    # 0.96 of its width, at half its height, lit from the sun above and to
    # the other side, 23 degrees across and 8 up. The planet's points lie in
    # its lit part, clear of the lenses on the line from the sun through the
    # middle.
    expect planet_blue "the planet" $((w * 60 / 100)) $((h * 30 / 100))
    expect planet_blue "the planet" $((w * 70 / 100)) $((h * 35 / 100))
    expect planet_blue "the planet" $((w * 60 / 100)) $((h * 60 / 100))
    expect sun_bright "the sun's glow" $((w * 22 / 100)) $((h * 375 / 1000))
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
work="$(folder width=2000 height=1500 fullscreen=1)"
(cd "$work" && timeout 60 ./zorv >stdout.txt 2>stderr.txt)
grep -q "d3d.CreateDevice failed(" "$work/stderr.txt" ||
    { fail "missing mode: no device-creation failure"; cat "$work/stderr.txt"; }
grep -q "setup" "$work/stderr.txt" || fail "missing mode: the settings program is not asked for"
[ $status -eq 0 ] && echo "PASS missing_mode"
rm -rf "$work"
exit $status
