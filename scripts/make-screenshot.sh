#!/usr/bin/env bash
# Makes data/screenshots/results-window.png, the screenshot of the AppStream
# metadata: a real run of the program on an Xvfb display at 96 dpi, scaled 2x as
# on a HiDPI desktop so that software centres show it sharp, driven by the
# keyboard as a user would, on drive C: made a folder in the build folder
# (a real disk, so that the non-cached passes run), captured when it is over.
# The default settings: what a new user sees first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh xvfb xdotool imagemagick inotify-tools
make --no-print-directory build/build.ninja
cmake --build build --target corvane

out=data/screenshots/results-window.png
work=$(mktemp -d "$PWD/build/screenshot.XXXXXX")
pids=()
cleanup() {
  # The program first, so that it does not see its display go away.
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
  done
  wait
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "make-screenshot: gave up waiting for: $*" >&2
      exit 1
    fi
    sleep 0.1
  done
}

# The program's visible windows, one id a line.
windows() {
  xdotool search --onlyvisible --name '^Corvane for Windows 95$' 2>/dev/null || true
}
window_count_is() { [ "$(windows | wc -l)" -eq "$1" ]; }

Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for 10 test -s "$work/display"
DISPLAY=:$(cat "$work/display")
export DISPLAY

# The test file is deleted once after the cached and once after the non-cached passes.
home=$work/home
mkdir -p "$home"
inotifywait -m -e delete --format %f "$home" >"$work/deleted" 2>"$work/inotify.log" &
pids+=($!)
wait_for 10 grep -q 'Watches established' "$work/inotify.log"

HOME=$home XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 build/corvane &
pids+=($!)
wait_for 20 window_count_is 1
setup=$(windows)
xdotool windowfocus --sync "$setup"
xdotool key Return
wait_for 20 window_count_is 2
results=$(windows | grep -vx "$setup")
test_deletions_are() { [ "$(grep -cF 'KORVA.$$$' "$work/deleted")" -eq "$1" ]; }
wait_for 600 test_deletions_are 2
# Time for the last figures and the buttons to be drawn.
sleep 1

mkdir -p "$(dirname "$out")"
import -window "$results" -strip "png:$out"
echo "make-screenshot: $out"
