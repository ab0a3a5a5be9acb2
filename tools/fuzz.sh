#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/*_fuzz.cpp, with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each for SECONDS, one after another,
# from a copy of its committed seed corpus. Prints each target's final statistics (its
# executions among them) and keeps what a target reports as a crash in build-fuzz/findings.
# Exits non-zero when a target fails.
#   tools/fuzz.sh SECONDS [TARGET...]   e.g. tools/fuzz.sh 600 bmp_fuzz midi_fuzz
# Needs clang and libclang-rt-14-dev (tools/setup.sh installs them).
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
   echo "usage: tools/fuzz.sh SECONDS [TARGET...]" >&2
   exit 2
fi
shift
build=$root/build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSNOWHOLD_FUZZ=ON \
   -DSNOWHOLD_BENCH=OFF -DSNOWHOLD_WERROR=OFF >/dev/null || exit 1
targets=("$@")
if ((${#targets[@]} == 0)); then
   for src in "$root"/tests/fuzz/*_fuzz.cpp; do
      targets+=("$(basename "$src" .cpp)")
   done
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}" -- --no-print-directory >/dev/null || exit 1

mkdir -p "$build/findings"
status=0
for name in "${targets[@]}"; do
   corpus=$(mktemp -d)
   cp -r "$root/tests/fuzz/corpus/$name/." "$corpus/" 2>/dev/null
   echo "---- $name for ${seconds}s"
   if ! "$build/tests/$name" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$build/findings/$name-" "$corpus" >"$corpus.log" 2>&1; then
      status=1
      echo "FAILED: $name (input kept in $build/findings)"
   fi
   tail -n 25 "$corpus.log"
   rm -rf "$corpus" "$corpus.log"
done
exit $status
