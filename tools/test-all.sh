#!/bin/sh
# The whole suite: installs what is missing, builds the native, windows and windows32 presets,
# and runs the tests natively (with the sanitizers), under 64-bit Wine and under 32-bit Wine (each
# Windows build in a prefix of its own, with the loader of its architecture); then the concurrency
# test under ThreadSanitizer and a short smoke run of every fuzz target.
#
# The Windows suites mostly wait on Wine, so each runs in the background while the next preset
# builds; their output follows, in full, once they are done (also in build/<preset>/test-all.log).
set -eu
cd "$(dirname "$0")/.."
sh tools/install-deps.sh
jobs=$(nproc)
started=$(date +%s)
# Prints how long the run has taken so far, before each step.
step() { echo "test-all: $* (at $(( $(date +%s) - started )) s)"; }

# ctest of a Windows preset, in the background: its output goes to build/<preset>/test-all.log,
# its exit code to build/<preset>/test-all.rc.
start_windows_suite() {
  rm -f "build/$1/test-all.rc"
  ( set +e; ctest --preset "$1" -j "$jobs" >"build/$1/test-all.log" 2>&1; echo $? >"build/$1/test-all.rc"
    step "ctest --preset $1 finished" ) &
}

# A step that fails leaves no suite running behind it.
trap wait EXIT

# Waits for the Windows suites, shows their output and fails if one failed.
finish_windows_suites() {
  step waiting for the Windows suites
  wait
  step done
  failed=""
  for preset in windows32 windows; do
    echo "== ctest --preset $preset"
    cat "build/$preset/test-all.log"
    [ "$(cat "build/$preset/test-all.rc" 2>/dev/null || echo 1)" -eq 0 ] || failed="$failed $preset"
  done
  if [ -n "$failed" ]; then
    echo "test-all: the suites of$failed failed" >&2
    exit 1
  fi
}

step native
cmake --preset native
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

step windows32 build
cmake --preset windows32
cmake --build --preset windows32 -j "$jobs"
start_windows_suite windows32

step windows build
cmake --preset windows
cmake --build --preset windows -j "$jobs"
start_windows_suite windows

step tsan
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan

# A few seconds per fuzz target over its seed corpus, all at once (the long runs: tools/fuzz.sh).
step fuzz
TVX_FUZZ_SIDE_BY_SIDE=1 sh tools/fuzz.sh 4

finish_windows_suites
