#!/usr/bin/env bash
# Presses Stop at a random moment of a 690-photograph run in the real window, with real clicks
# through an X server (Xvfb, xdotool), a number of times (20 by default), and says in how many
# runs the press stopped the run. Each run is build/tests/app/window_stop_probe: the program's
# store, engine and main window over synthetic JPEGs, identified by the tests' cycling identifier
# (a canned classifier naming 3 to 40 species in turn at 60 photographs a second, the pace of a
# real run), with "Sort Photos" clicked and Stop pressed (held 0.12 s) on a random point of the
# button when the window shows a random photograph. Exits 0 only when every run stopped.
#
# Usage: scripts/stop-at-random.sh [BUILD_DIR] [RUNS]   (needs Xvfb and xdotool)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
runs="${2:-20}"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)"; exit 2; }
done
cmake --build "$build" --target window_stop_probe >/dev/null

display=":$((200 + RANDOM % 600))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do DISPLAY="$display" xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

stopped=0
for run in $(seq "$runs"); do
  printf 'run %2d: ' "$run"
  if DISPLAY="$display" QT_QPA_PLATFORM=xcb TALONBY_RESOURCES="$build/resources" \
       "$build/tests/app/window_stop_probe" --photos 690 --rate 60 --seed "$RANDOM$run" 2>/dev/null; then
    stopped=$((stopped + 1))
  fi
done
echo "Stop stopped the run in $stopped of $runs runs."
[ "$stopped" -eq "$runs" ]
