#!/bin/sh
# The soak under Wine: builds the windows preset's soak program and runs it for <cycles> cycles
# (default 100000) of create, connect, read, browse, disconnect and release, with the process's
# private memory measured after a warm-up and at the end. Fails when it grew beyond 1 MiB.
#
#   sh tools/soak.sh [cycles]
set -eu
cd "$(dirname "$0")/.."
cycles=${1:-100000}
sh tools/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target soak
# wine-run switches oleaut32's BSTR cache off: every string goes to the heap, so a lost one shows.
build/windows/wine-run build/windows/bin/soak.exe "$cycles"
