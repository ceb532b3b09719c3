#!/usr/bin/env bash
# Runs a command on a virtual display of its own: Xvfb picks a free display
# number, 1024x768 at 24 bits, and is stopped when the command ends. Exits 77
# (CTest's "skipped") with a message when Xvfb is missing or cannot start;
# under CI (CI set) that fails instead, so the display tests are never
# skipped there. OpenGL draws with Mesa's software rasteriser.
# The server never resets: by default it resets each time its last client
# leaves, and a client that connects meanwhile (the next test, or xdotool) is
# dropped, so SDL quietly fell back to another video driver and FLTK found no
# display. SDL is held to X11 here, so a lost connection fails the test.
# Start-up may take long on a busy machine: the display is waited for 60 s.
# Usage: with-xvfb.sh <command> [arguments...]
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "SKIPPED: Xvfb is not installed (bash scripts/deps.sh installs it)"
    [ -n "${CI:-}" ] && exit 1
    exit 77
fi
tmp=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/log" &
pid=$!
for _ in $(seq 1 600); do
    [ -s "$tmp/display" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$tmp/display" ]; then
    echo "SKIPPED: Xvfb could not start: $(tail -n 3 "$tmp/log")"
    kill "$pid" 2>/dev/null
    rm -rf "$tmp"
    [ -n "${CI:-}" ] && exit 1
    exit 77
fi
export DISPLAY=":$(head -n 1 "$tmp/display")"
export LIBGL_ALWAYS_SOFTWARE=1
export SDL_VIDEODRIVER=x11
unset ZORV_HEADLESS WAYLAND_DISPLAY
"$@"
rc=$?
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
rm -rf "$tmp"
exit $rc
