#!/usr/bin/env bash
# Processor use of the real game in a private Xvfb, for each CPU keyword of config.txt
# one after another in the same run: level 10 (reached with S+T), the fire button held
# while the pointer sweeps the sky, SECONDS seconds measured each. For each keyword it
# prints the game process's CPU use (per cent of one core, from /proc), the drawing and
# logic steps a second and the logic steps dropped (from --stats), and the median and
# 99th percentile of the intervals between frames (from SNOWHOLD_FRAME_LOG).
#   bench/cpu_use.sh [PROGRAM [SECONDS [KEYWORD...]]]
# PROGRAM: build/snowhold, SECONDS: 10, KEYWORDS: all four.
# Needs Xvfb, xdotool, python3 and patches.dat beside the program (tools/setup.sh).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${SNOWHOLD_CPU_USE_IN_XVFB:-}" ]; then
   SNOWHOLD_CPU_USE_IN_XVFB=1 exec "$root/tests/with_xvfb.sh" "$0" "$@"
fi
exe=$(realpath "${1:-$root/build/snowhold}")
seconds=${2:-10}
keywords=("${@:3}")
((${#keywords[@]})) || keywords=(CPU_USE_FULL CPU_USE_NICE CPU_USE_LESS CPU_USE_IDLE)
tmp=$(mktemp -d)
game_pid=
sweep_pid=
cleanup() {
   [ -n "$sweep_pid" ] && kill "$sweep_pid" 2>/dev/null
   [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
   xdotool mouseup 1 2>/dev/null
   rm -rf "$tmp"
}
trap cleanup EXIT

# wait_until SECONDS COMMAND...: polls the command until it succeeds; fails after SECONDS
wait_until() {
   local end=$((SECONDS + $1))
   shift
   until "$@"; do
      ((SECONDS < end)) || return 1
      sleep 0.05
   done
}
hold_keys() {
   local k
   for k in "$@"; do xdotool keydown "$k"; done
   sleep 0.3
   for k in "$@"; do xdotool keyup "$k"; done
}
lines() { wc -l <"$1"; }
more_lines() { (($(lines "$1") >= $2)); }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# CLOCK_MONOTONIC in microseconds: the clock of the frame log
monotonic_usec() { python3 -c 'import time; print(time.monotonic_ns() // 1000)'; }
window_of_game() { xdotool search --onlyvisible --name '^Snowhold$' 2>/dev/null | head -n 1 | grep -q .; }

# measure KEYWORD: one row of the table
measure() {
   local keyword=$1 dir=$tmp/$1
   mkdir -p "$dir/work" "$dir/home" "$dir/bin"
   ln -s "$root/DATA" "$dir/work/DATA"
   printf '# graphics\nGFX_DIRECTX_WIN\n# cpu\n%s\n# drawing period\n20000\n# logic period\n10000\n' "$keyword" \
      >"$dir/work/config.txt"
   # sound goes to a file plugin with no device behind it; messages to a log, not a window
   printf 'pcm.!default {\n type file\n slave.pcm "null"\n file "/dev/null"\n format "raw"\n}\n' \
      >"$dir/home/.asoundrc"
   printf '#!/bin/sh\necho "$@" >>"%s/xmessage.log"\n' "$dir" >"$dir/bin/xmessage"
   chmod +x "$dir/bin/xmessage"
   : >"$dir/stats" && : >"$dir/frames"

   (cd "$dir/work" && HOME=$dir/home PATH=$dir/bin:$PATH SNOWHOLD_FRAME_LOG=$dir/frames \
      exec "$exe" --stats >"$dir/stats" 2>"$dir/stderr") &
   game_pid=$!
   wait_until 60 window_of_game || { echo "$keyword: no window" >&2; return 1; }
   local window
   window=$(xdotool search --onlyvisible --name '^Snowhold$' | head -n 1)
   xdotool windowfocus --sync "$window"
   eval "$(xdotool getwindowgeometry --shell "$window")"
   # Escape leaves the intro, and level 1 logs its first frame a second later; on a busy
   # machine a press can go unseen, so it is repeated until the level draws
   local tries=0
   until more_lines "$dir/frames" 1; do
      if ((tries++ >= 10)); then
         echo "$keyword: level 1 did not start; the game's messages:" >&2
         tail -n 5 "$dir/stderr" "$dir/xmessage.log" >&2 2>/dev/null
         return 1
      fi
      sleep 1
      hold_keys Escape
      wait_until 5 more_lines "$dir/frames" 1 || true
   done
   wait_until 10 more_lines "$dir/stats" 1
   hold_keys s t
   xdotool mousemove $((X + 400)) $((Y + 150)) mousedown 1
   # the pointer sweeps the sky, so that the cannon bursts enough to keep level 10 going
   (while :; do
      for x in 100 200 300 400 500 600 700 600 500 400 300 200; do
         xdotool mousemove $((X + x)) $((Y + 150)) 2>/dev/null
         sleep 0.1
      done
   done) &
   sweep_pid=$!
   # the second of the jump (the keys were held) is not measured
   local seen
   seen=$(lines "$dir/stats")
   wait_until 10 more_lines "$dir/stats" $((seen + 2))
   local stats0 cpu0 t0 stats1 cpu1 t1
   t0=$(monotonic_usec) stats0=$(lines "$dir/stats") cpu0=$(cpu_ticks $game_pid)
   sleep "$seconds"
   t1=$(monotonic_usec) stats1=$(lines "$dir/stats") cpu1=$(cpu_ticks $game_pid)
   kill "$sweep_pid" && wait "$sweep_pid" 2>/dev/null || true
   sweep_pid=
   xdotool mouseup 1
   kill "$game_pid" && wait "$game_pid" 2>/dev/null || true
   game_pid=

   python3 - "$keyword" "$dir" "$stats0" "$stats1" "$cpu0" "$cpu1" "$t0" "$t1" "$(getconf CLK_TCK)" <<'PY'
import re, sys
keyword, d = sys.argv[1], sys.argv[2]
s0, s1, cpu0, cpu1, t0, t1, tck = map(int, sys.argv[3:10])
span = (t1 - t0) / 1e6
stats = [l for l in open(d + "/stats").read().splitlines() if l.startswith("stats: ")][s0:s1]
fig = [dict((k, float(v)) for k, v in re.findall(r"(\w+)=([0-9.]+)", l)) for l in stats]
logs = [t for t in map(int, open(d + "/frames").read().split()) if t0 <= t < t1]
gaps = sorted((b - a) / 1000 for a, b in zip(logs, logs[1:]))
def rank(p):
    return gaps[min(len(gaps) - 1, max(0, -(-len(gaps) * p // 100) - 1))] if gaps else float("nan")
median = (gaps[(len(gaps) - 1) // 2] + gaps[len(gaps) // 2]) / 2 if gaps else float("nan")
note = "" if len(stats) >= int(span) - 1 else "  (the level ended after %d s)" % len(stats)
print("%-13s %6.1f %9.1f %8.1f %8.1f %9.2f %8.2f%s" % (
    keyword, 100.0 * (cpu1 - cpu0) / tck / span, len(logs) / span,
    sum(f["logic"] for f in fig) / max(1, len(fig)), sum(f["dropped"] for f in fig) / max(1, len(fig)),
    median, rank(99), note))
PY
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)  ($(nproc) cores)"
printf '%-13s %6s %9s %8s %8s %9s %8s\n' keyword "cpu %" "frames/s" logic/s dropped/s "median ms" "p99 ms"
for k in "${keywords[@]}"; do
   measure "$k" || printf '%-13s %s\n' "$k" "not measured"
   [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
   [ -n "$sweep_pid" ] && kill "$sweep_pid" 2>/dev/null
   game_pid= sweep_pid=
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
