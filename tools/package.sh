#!/bin/sh
# Makes what a Windows user installs, for x64 and for x86: a folder and a zip of it each, in
# build/package/ (TVXHDAAuto-<version>-x64/ and .zip, TVXHDAAuto-<version>-x86/ and .zip).
#
#   sh tools/package.sh                    build the windows and windows32 presets, then package
#   sh tools/package.sh --arch x64 --build-dir <dir> --out <dir> --no-build
#                                          package one existing build tree (what the test does)
#
# A package holds the four DLLs (TVXHDAAuto, TVXHDAScript, TVXHDASim, TVXHDAps), the sample
# historian's local server TVXHDASimService.exe and the type library TVXHDAAuto.tlb, stripped of
# their symbols; register.cmd and unregister.cmd; the samples with their example files; the
# reference (docs/) and README.md.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

archs="x64 x86"
out="$root/build/package"
build_dir=""
build=yes
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) archs="$2"; shift 2 ;;
    --build-dir) build_dir="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --no-build) build=no; shift ;;
    *) echo "usage: sh tools/package.sh [--arch x64|x86] [--build-dir <dir>] [--out <dir>] [--no-build]" >&2
       exit 2 ;;
  esac
done

version=$(sed -n 's/^project(TVXHDAAuto VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
binaries="TVXHDAAuto.dll TVXHDAScript.dll TVXHDASim.dll TVXHDAps.dll TVXHDASimService.exe"

if [ "$build" = yes ]; then
  sh tools/install-deps.sh
fi
command -v zip >/dev/null || { echo "package.sh: zip is missing (sh tools/install-deps.sh installs it)" >&2; exit 1; }

for arch in $archs; do
  case "$arch" in
    x64) preset=windows; strip=x86_64-w64-mingw32-strip
         wow64='rem The x64 build is registered by the 64-bit regsvr32.' ;;
    x86) preset=windows32; strip=i686-w64-mingw32-strip
         # On 64-bit Windows a 32-bit DLL is registered by the 32-bit regsvr32.
         wow64='if exist "%SystemRoot%\SysWOW64\regsvr32.exe" set "regsvr32=%SystemRoot%\SysWOW64\regsvr32.exe"' ;;
    *) echo "package.sh: unknown architecture $arch (x64 or x86)" >&2; exit 2 ;;
  esac
  tree="${build_dir:-$root/build/$preset}"
  if [ "$build" = yes ]; then
    echo "== building the $preset preset"
    cmake --preset "$preset" >/dev/null
    # shellcheck disable=SC2086
    cmake --build --preset "$preset" -j "$(nproc)" --target TVXHDAAuto TVXHDAScript TVXHDASim TVXHDAps TVXHDASimService
  fi
  name="TVXHDAAuto-$version-$arch"
  folder="$out/$name"
  rm -rf "$folder" "$folder.zip"
  mkdir -p "$folder/samples" "$folder/docs"
  for file in $binaries; do
    [ -f "$tree/bin/$file" ] || { echo "package.sh: $tree/bin/$file is missing (build the $preset preset)" >&2; exit 1; }
    "$strip" -o "$folder/$file" "$tree/bin/$file"
  done
  cp "$tree/bin/TVXHDAAuto.tlb" "$folder/"
  # The line goes into a sed replacement: its backslashes (and | and &) are escaped.
  wow64_line=$(printf '%s' "$wow64" | sed 's/[\\|&]/\\&/g')
  for script in register unregister; do
    # Windows' cmd wants CRLF line ends.
    sed -e "s/@ARCH@/$arch/g" -e "s|@WOW64_REGSVR32@|$wow64_line|" "tools/package/$script.cmd.in" |
      sed 's/$/\r/' >"$folder/$script.cmd"
  done
  cp samples/* "$folder/samples/"
  cp docs/*.md "$folder/docs/"
  cp README.md "$folder/"
  (cd "$out" && zip -qr -X "$name.zip" "$name")
  echo "$folder"
  echo "$folder.zip ($(wc -c <"$folder.zip") bytes)"
done
