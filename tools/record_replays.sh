#!/usr/bin/env bash
# Records the games of tests/replays and the demos of DATA/DEMOS anew with the test bot,
# for a change of the rules made on purpose, then plays them back to check them. Builds
# the replay test into the build folder (build/ by default) and writes the files into the
# source tree; commit them with the change.
#   tools/record_replays.sh [BUILD_FOLDER]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" --target replay_session_test
SNOWHOLD_RECORD_REPLAYS=1 "$build/tests/replay_session_test" \
   --gtest_filter='Replays.TheRecordedGamesPlayBackAsRecorded'
git -C "$root" status --short -- tests/replays DATA/DEMOS
