#!/usr/bin/env bash
# Builds Snowhold and runs every test: the unit and window tests, the end-to-end tests in a
# real window, the thread-safe log under ThreadSanitizer, the headless tests and the long
# runs (label soak) under AddressSanitizer and LeakSanitizer, and each fuzz target (the mask
# readers, the data file checks with Allegro's loaders behind them, the configuration
# reader, the replay reader with a playback behind it) for a bounded time. The score
# server's tests get a throwaway PostgreSQL cluster (tools/test_postgres.sh), stopped at the
# end; without PostgreSQL their PostgreSQL half is skipped, except in CI.
# Exits non-zero when anything fails. Expects the packages that tools/setup.sh installs.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
# per fuzz target; tools/fuzz.sh SECONDS runs them longer
fuzz_seconds=${SNOWHOLD_FUZZ_SECONDS:-40}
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
   "$root/tools/fuzz.sh" "$fuzz_seconds"
}

# SNOWHOLD_TEST_POSTGRES: the cluster the score server's tests make their databases in
pg_dir=$(mktemp -d /tmp/snowhold-pg.XXXXXX)
stop_postgres() { "$root/tools/test_postgres.sh" stop "$pg_dir" || true; }
trap stop_postgres EXIT
if pg_url=$("$root/tools/test_postgres.sh" start "$pg_dir"); then
   export SNOWHOLD_TEST_POSTGRES=$pg_url
   echo "PostgreSQL for the tests: $pg_url"
elif [ "${CI:-}" = "true" ]; then
   failed+=("PostgreSQL for the score server's tests")
   echo "FAILED: PostgreSQL for the score server's tests did not start"
else
   echo "no PostgreSQL for the tests: the score server's PostgreSQL half is skipped"
fi

if run "build" main_build; then
   run "unit, window and end-to-end tests" ctest_in "$root/build" -LE soak
fi
if run "build under ThreadSanitizer" configure_and_build "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
   -DSNOWHOLD_SANITIZE=thread -DSNOWHOLD_BENCH=OFF; then
   run "support tests under ThreadSanitizer" ctest_in "$root/build-tsan" -R '^support/'
fi
if run "build under AddressSanitizer" configure_and_build "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
   -DSNOWHOLD_SANITIZE=address -DSNOWHOLD_BENCH=OFF; then
   run "headless tests and long runs under AddressSanitizer and LeakSanitizer" ctest_in "$root/build-asan" -L unit
fi
run "fuzzing each target for ${fuzz_seconds}s" fuzz_readers

step "summary"
if ((${#failed[@]})); then
   printf 'failed: %s\n' "${failed[@]}"
   exit 1
fi
echo "all tests passed"
