#!/bin/sh
# The random-Invoke driver's long runs under Wine: builds the windows preset's driver and runs
# <batches> batches of <calls> calls per object kind (default 50 x 20000: 10^6 calls on every
# kind), each batch a child process of its own, <jobs> at a time (default 6), seeds from
# <first seed> (default 1). A batch that crashes, hangs or breaks a rule is reported with its
# seed; `build/windows/wine-run build/windows/bin/invoke_driver.exe run <seed> <calls>` runs it
# again (TVX_INVOKE_TRACE=1 prints every call).
#
#   sh tools/invoke-fuzz.sh [batches] [calls] [first seed] [jobs]
set -eu
cd "$(dirname "$0")/.."
batches=${1:-50}
calls=${2:-20000}
seed=${3:-1}
jobs=${4:-6}
sh tools/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target invoke_driver
# wine-run switches oleaut32's BSTR cache off: every string goes to the heap, so a lost one shows.
build/windows/wine-run build/windows/bin/invoke_driver.exe "$batches" "$calls" "$seed" "$jobs"
