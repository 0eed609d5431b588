#!/usr/bin/env bash
# Runs a command on an X server of its own whose windows openbox manages
# (frames, title bars, placement, the answers to a window's requests come
# from it), for the tests of what only a window manager shows. It tells the
# command through VAZU_TEST_WINDOW_MANAGER=openbox; without Xvfb or openbox
# the command runs as it is and such tests skip. Everything started here ends
# with the command.
#
#   scripts/with-window-manager.sh build/tests/window_desktop_tests
set -uo pipefail

# Listing the tests needs no server.
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$@"
done
if ! command -v Xvfb >/dev/null || ! command -v openbox >/dev/null || ! command -v xprop >/dev/null; then
  exec "$@"
fi

work=$(mktemp -d /tmp/vazu-wm-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it listens.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 number <"$work/display" || { echo "with-window-manager: no X server" >&2; exit 1; }
export DISPLAY=":$number"

# openbox with a home of its own; it is ready once it names itself on the root.
HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
export VAZU_TEST_WINDOW_MANAGER=openbox QT_QPA_PLATFORM=xcb
"$@"
