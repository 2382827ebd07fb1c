#!/bin/sh
# The demo, in one command on a fresh Debian 12 machine: installs what is missing, builds the
# Windows DLLs (TVXHDAAuto, TVXHDASim, TVXHDAScript, TVXHDAps) and the sample historian's local
# server, registers them in the Wine prefix of the build tree (build/windows/wineprefix, private to
# this checkout) and runs samples/demo.vbs with cscript.
#
#   sh tools/demo.sh [ProgID [Node]]     (default: the sample historian in the script's process;
#                                         Quenvale.TarvixHDASim.Service: the same as a local server)
#
# TVX_DEMO_BUILD_DIR chooses another build tree than the preset's build/windows.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build="${TVX_DEMO_BUILD_DIR:-$root/build/windows}"

sh tools/install-deps.sh

dlls="TVXHDAAuto TVXHDASim TVXHDAScript TVXHDAps"
echo "== building the windows preset ($dlls, TVXHDASimService and the type library)"
cmake --preset windows -B "$build" >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target $dlls TVXHDASimService
build=$(cd "$build" && pwd)
run="$build/wine-run"

echo "== registering them in $build/wineprefix"
for dll in $dlls; do
  # Wine resolves a path like /work/... against drive C:; the Unix root is drive Z:.
  if ! "$run" regsvr32 /s "Z:$build/bin/$dll.dll"; then
    echo "regsvr32 could not register $dll.dll" >&2
    exit 1
  fi
done
if ! "$run" "Z:$build/bin/TVXHDASimService.exe" /RegServer; then
  echo "TVXHDASimService.exe /RegServer failed" >&2
  exit 1
fi

echo "== cscript //nologo samples/demo.vbs $*"
echo
output=$(mktemp)
trap 'rm -f "$output"; "$run" --stop' EXIT
"$run" cscript //nologo "Z:$root/samples/demo.vbs" "$@" | tr -d '\r' | tee "$output"
echo
# Wine's cscript says nothing about a script error and exits 0: the script's last line tells.
if ! grep -q "^Demo finished\.$" "$output"; then
  echo "the demo script stopped before its end (a failing call; cscript under Wine does not report it)" >&2
  exit 1
fi
if grep -q "not available\|did not fail" "$output"; then
  echo "the demo printed an error line" >&2
  exit 1
fi
