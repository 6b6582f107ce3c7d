#!/usr/bin/env bash
# Reads the main window over AT-SPI as a screen reader does: starts Xvfb, openbox (which gives
# the window the keyboard, as a desktop does) and a session bus (on which the accessibility bus
# is started on demand) and runs atspi_tree.py against the program, with the repository's bird
# photographs to sort. Usage: atspi_tree.sh TALONBY_BINARY. Exit status 77 (skipped) where no X
# server, window manager, session bus or accessibility bus can be started.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
app="$1"
for tool in Xvfb openbox xprop xdotool dbus-run-session gdbus /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "at-spi2-core is not installed"; exit 77; }

work="$(mktemp -d)"
xvfb_pid=""
openbox_pid=""
cleanup() {
  [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null && wait "$openbox_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
display=""
read -r -t 30 display <"$work/display" || true
[ -n "$display" ] || { echo "Xvfb did not start"; exit 77; }
DISPLAY=":$display" openbox --sm-disable >/dev/null 2>&1 &
openbox_pid=$!
for _ in $(seq 100); do  # openbox is up once it names itself on the root window
  DISPLAY=":$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
DISPLAY=":$display" QT_QPA_PLATFORM=xcb dbus-run-session -- /usr/bin/python3 "$here/atspi_tree.py" "$app" \
  "$here/../data/photos"
