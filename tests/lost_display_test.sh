#!/usr/bin/env bash
# The display goes away in the middle of a run: the X server is killed
# while the program waits between two passes. Qt ends the program (status 1,
# "The X11 connection broke"); the test file that the run made goes with it.
# Usage: lost_display_test.sh CORVANE
set -euo pipefail
. "$(dirname "$0")/support/xvfb.sh"
corvane=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/lost-display.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "FAIL: gave up waiting for: $*" >&2
      if [ -s "$work/stderr" ]; then
        echo "the program said:" >&2
        cat "$work/stderr" >&2
      fi
      exit 1
    fi
    sleep 0.05
  done
}

start_xvfb "$work" -screen 0 1024x768x24
xvfb=$XVFB_PID
pids+=("$xvfb")

# Drive c is the home folder: the test file lands there.
home=$work/home
mkdir -p "$home" "$work/runtime"
chmod 700 "$work/runtime"
HOME=$home XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb "$corvane" 2>"$work/stderr" &
app=$!
pids+=("$app")
window() { xdotool search --onlyvisible --name '^Corvane for Windows 95$' 2>/dev/null | head -1; }
has_window() { [ -n "$(window)" ]; }
wait_for 30 has_window
xdotool windowfocus --sync "$(window)" key Return # Start, with the default settings

testfile=$home/KORVA.\$\$\$
wait_for 60 test -e "$testfile"
sleep 0.5 # into the wait after the first pass
kill -KILL "$xvfb"

status=0
wait "$app" || status=$?
if [ "$status" -ne 1 ]; then
  echo "FAIL: the program ended with status $status, not 1; it said:" >&2
  cat "$work/stderr" >&2
  exit 1
fi
if [ -e "$testfile" ]; then
  echo "FAIL: the test file is left behind" >&2
  exit 1
fi
echo "ok: status 1, no test file left"
