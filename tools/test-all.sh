#!/bin/sh
# The whole suite: installs what is missing, builds the native, windows and windows32 presets,
# and runs the tests natively (with the sanitizers), under 64-bit Wine and under 32-bit Wine (each
# Windows build in a prefix of its own, with the loader of its architecture); then the concurrency
# test under ThreadSanitizer and a short smoke run of every fuzz target.
set -eu
cd "$(dirname "$0")/.."
sh tools/install-deps.sh
jobs=$(nproc)

cmake --preset native
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

cmake --preset windows32
cmake --build --preset windows32 -j "$jobs"
ctest --preset windows32 -j "$jobs"

cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"

cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan

# A few seconds per fuzz target over its seed corpus (the long runs: tools/fuzz.sh).
sh tools/fuzz.sh 4
