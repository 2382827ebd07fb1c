#!/bin/sh
# The demo, in one command on a fresh Debian 12 machine: installs what is missing, builds the
# Windows DLLs, registers both in the Wine prefix of the build tree (build/windows/wineprefix,
# private to this checkout) and runs samples/demo.vbs with cscript.
#
#   sh tools/demo.sh [ProgID [Node]]     (default: the sample historian on this machine)
#
# TVX_DEMO_BUILD_DIR chooses another build tree than the preset's build/windows.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build="${TVX_DEMO_BUILD_DIR:-$root/build/windows}"

sh tools/install-deps.sh

echo "== building the windows preset (the two DLLs and the type library)"
cmake --preset windows -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target TVXHDAAuto TVXHDASim
build=$(cd "$build" && pwd)
run="$build/wine-run"

echo "== registering both DLLs in $build/wineprefix"
for dll in TVXHDAAuto TVXHDASim; do
  # Wine resolves a path like /work/... against drive C:; the Unix root is drive Z:.
  if ! "$run" regsvr32 /s "Z:$build/bin/$dll.dll"; then
    echo "regsvr32 could not register $dll.dll" >&2
    exit 1
  fi
done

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
