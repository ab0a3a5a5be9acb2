#!/usr/bin/env bash
# Runs a command inside a private Xvfb server, so that window tests can run side by side
# without seeing each other's windows or keys. Usage: with_xvfb.sh command [args...]
# The screen is 1024x768x24 unless SNOWHOLD_XVFB_SCREEN gives another (WxHxD).
set -u
dir=$(mktemp -d)
# -noreset: by default Xvfb resets when its last client leaves, and refuses a program that
# connects during the reset, so one test ending could fail the next one starting
Xvfb -displayfd 3 -screen 0 "${SNOWHOLD_XVFB_SCREEN:-1024x768x24}" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 400); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "with_xvfb.sh: Xvfb did not start" >&2
  cat "$dir/xvfb.log" >&2
  rm -rf "$dir"
  exit 1
fi
export DISPLAY=":$(head -n 1 "$dir/display")"
"$@"
status=$?
kill "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid" 2>/dev/null
rm -rf "$dir"
exit "$status"
