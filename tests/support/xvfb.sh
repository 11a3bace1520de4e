# Sourced by the test scripts: start_xvfb WORK_DIR [Xvfb options...] starts a
# private Xvfb on a free display and exports DISPLAY; its pid is in XVFB_PID.
# Two servers started at the same moment can pick the same display, and one of
# them then dies: so a server counts only once it answers, and is started
# again otherwise.
start_xvfb() {
  local work=$1 attempt
  shift
  for attempt in 1 2 3 4 5; do
    : >"$work/xvfb.display"
    Xvfb -displayfd 3 -nolisten tcp "$@" 3>"$work/xvfb.display" 2>>"$work/xvfb.log" &
    XVFB_PID=$!
    local i
    for i in $(seq 200); do
      if [ -s "$work/xvfb.display" ] && xdpyinfo -display ":$(cat "$work/xvfb.display")" >/dev/null 2>&1; then
        DISPLAY=:$(cat "$work/xvfb.display")
        export DISPLAY XVFB_PID
        return 0
      fi
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.05
    done
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  done
  echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")" >&2
  return 1
}
