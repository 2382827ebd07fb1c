#!/bin/sh
# The read benchmark, in one command: builds the optimised native preset (no sanitizers) and the
# windows preset, registers in the Wine prefix of the windows build tree the DLL, the sample
# historian, the script object, the proxy/stubs and the historian's local server, and runs
# bench/read_bench natively and under Wine, each in UTC and in Europe/Berlin (one process per
# zone: Wine reads the zone once, at start).
#
#   sh tools/bench.sh
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

echo "== building the native-bench and windows presets"
cmake --preset native-bench >/dev/null
cmake --build --preset native-bench -j "$(nproc)" --target read_bench TVXHDAAuto TVXHDASim >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target read_bench TVXHDAAuto TVXHDASim TVXHDAScript TVXHDAps \
  TVXHDASimps TVXHDASimService >/dev/null

windows="$root/build/windows"
run="$windows/wine-run"
dlls="TVXHDAAuto TVXHDASim TVXHDAScript TVXHDAps TVXHDASimps"
# Leave the prefix as the test suite expects it: nothing registered.
unregister() {
  for dll in $dlls; do "$run" regsvr32 /u /s "Z:$windows/bin/$dll.dll"; done
  "$run" "Z:$windows/bin/TVXHDASimService.exe" /UnregServer
  "$run" --stop
}
trap unregister EXIT
for dll in $dlls; do
  # Wine resolves a path like /work/... against drive C:; the Unix root is drive Z:.
  "$run" regsvr32 /s "Z:$windows/bin/$dll.dll"
done
"$run" "Z:$windows/bin/TVXHDASimService.exe" /RegServer

for zone in UTC Europe/Berlin; do
  echo
  TZ=$zone "$root/build/native-bench/bin/read_bench"
  echo
  TZ=$zone "$run" "$windows/bin/read_bench.exe" | tr -d '\r'
done
