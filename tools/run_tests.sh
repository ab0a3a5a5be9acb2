#!/usr/bin/env bash
# Builds Snowhold and runs every test: the unit and window tests, the end-to-end tests in a
# real window, the thread-safe log under ThreadSanitizer, the headless tests under
# AddressSanitizer and LeakSanitizer, and the mask readers' fuzz target for a bounded time.
# Exits non-zero when anything fails. Expects the packages that tools/setup.sh installs.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${SNOWHOLD_FUZZ_SECONDS:-120}
failed=()

step() { printf '\n==== %s\n' "$*"; }

# run NAME COMMAND...: runs a step and remembers its failure
run() {
   local name=$1
   shift
   step "$name"
   if ! "$@"; then
      failed+=("$name")
      echo "FAILED: $name"
   fi
}

configure_and_build() {
   local dir=$1
   shift
   cmake -S "$root" -B "$dir" "$@" >/dev/null && cmake --build "$dir" -j "$jobs" -- --no-print-directory
}

ctest_in() {
   local dir=$1
   shift
   ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" "$@"
}

main_build() {
   configure_and_build "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
}

fuzz_readers() {
   CC=clang CXX=clang++ configure_and_build "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DSNOWHOLD_FUZZ=ON -DSNOWHOLD_BENCH=OFF -DSNOWHOLD_WERROR=OFF || return 1
   local status=0 corpus
   for target in "$root"/build-fuzz/tests/*_fuzz; do
      [ -x "$target" ] || continue
      corpus=$(mktemp -d)
      cp -r "$root/tests/fuzz/corpus/$(basename "$target")/." "$corpus/" 2>/dev/null
      "$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 "$corpus" 2>&1 | tail -n 25 || status=1
      rm -rf "$corpus"
   done
   return $status
}

if run "build" main_build; then
   run "unit, window and end-to-end tests" ctest_in "$root/build"
fi
if run "build under ThreadSanitizer" configure_and_build "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
   -DSNOWHOLD_SANITIZE=thread -DSNOWHOLD_BENCH=OFF; then
   run "support tests under ThreadSanitizer" ctest_in "$root/build-tsan" -R '^support/'
fi
if run "build under AddressSanitizer" configure_and_build "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
   -DSNOWHOLD_SANITIZE=address -DSNOWHOLD_BENCH=OFF; then
   run "headless tests under AddressSanitizer and LeakSanitizer" ctest_in "$root/build-asan" -L unit
fi
run "fuzzing the mask readers for ${fuzz_seconds}s" fuzz_readers

step "summary"
if ((${#failed[@]})); then
   printf 'failed: %s\n' "${failed[@]}"
   exit 1
fi
echo "all tests passed"
