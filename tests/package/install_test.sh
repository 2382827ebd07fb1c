#!/bin/sh
# Installs the package of one build into a fresh Wine prefix from its zip alone, as a user would:
# unzip, register.cmd /user (per-user registration only: every class found through the user's
# classes), unregister.cmd /user, then README's commands in the package (register.cmd; the
# sample with the example files), every sample against the demo plant and against the example
# files, and unregister.cmd.
#   install_test.sh <source dir> <build dir> <x64|x86> <wine loader> <wineserver>
#                   <per_user_classes_test.exe> <work dir>
set -u
source_dir=$1 build_dir=$2 arch=$3 wine=$4 wineserver=$5 per_user=$6 work=$7
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
objdump=x86_64-w64-mingw32-objdump
if [ "$arch" = x86 ]; then
  export WINEARCH=win32
  objdump=i686-w64-mingw32-objdump
fi

failures=0
fail() { echo "FAILED CHECK: $*"; failures=$((failures + 1)); }
# Runs a command in a folder; its output must end on a line matching the regex.
expect_last() {
  what=$1 folder=$2 regex=$3; shift 3
  output=$(cd "$folder" && "$@" 2>&1 | tr -d '\r')
  last=$(printf '%s\n' "$output" | sed '/^[[:space:]]*$/d' | tail -n 1)
  if printf '%s\n' "$last" | grep -Eq -- "$regex"; then
    echo "ok: $what"
  else
    printf '%s\n' "$output" | sed 's/^/  | /'
    fail "$what: the last line does not match /$regex/"
  fi
}

"$wineserver" -k >/dev/null 2>&1
rm -rf "$work"
mkdir -p "$work"
sh "$source_dir/tools/package.sh" --arch "$arch" --no-build --build-dir "$build_dir" --out "$work/out" >/dev/null ||
  { echo "FAILED CHECK: package.sh"; exit 1; }
zip=$(ls "$work"/out/*.zip)
"$wine" wineboot -i >/dev/null 2>&1
installed="$WINEPREFIX/drive_c/TVXHDAAuto"
mkdir -p "$installed"
unzip -q "$zip" -d "$work/unzipped" && mv "$work"/unzipped/*/* "$installed/" ||
  { echo "FAILED CHECK: unzip"; exit 1; }

# Only what a user installs, and nothing with its symbols left in.
expected="README.md TVXHDAAuto.dll TVXHDAAuto.tlb TVXHDAScript.dll TVXHDASim.dll TVXHDASimService.exe TVXHDAps.dll docs register.cmd samples unregister.cmd"
[ "$(ls "$installed" | tr '\n' ' ')" = "$expected " ] || fail "the package holds: $(ls "$installed" | tr '\n' ' ')"
for binary in "$installed"/*.dll "$installed"/*.exe; do
  if "$objdump" -h "$binary" 2>/dev/null | grep -q '\.debug_'; then fail "$(basename "$binary") is not stripped"; fi
done

cp "$per_user" "$installed/"
expect_last "register.cmd /user" "$installed" "registered from" "$wine" cmd /c register.cmd /user
expect_last "every class from the user's classes" "$installed" "^RESULT: PASS$" \
  "$wine" "$(basename "$per_user")" registered
expect_last "unregister.cmd /user" "$installed" "unregistered" "$wine" cmd /c unregister.cmd /user
expect_last "nothing left among the user's classes" "$installed" "^RESULT: PASS$" \
  "$wine" "$(basename "$per_user")" unregistered
rm -f "$installed/$(basename "$per_user")"

# README's commands in the package (register.cmd; a sample over the example files).
output=$(TZ=UTC sh "$source_dir/tests/examples/readme_examples.sh" package "$installed/README.md" "$wine" "$installed")
printf '%s\n' "$output" | grep -v '^ok' | grep -v '^RESULT: PASS$'
printf '%s\n' "$output" | grep -q '^RESULT: PASS$' || fail "README's commands in the package"

for sample in demo.vbs HDAScript.vbs HDAScript.js; do
  regex='^Sample finished\.$'
  [ "$sample" = demo.vbs ] && regex='^Demo finished\.$'
  expect_last "$sample against the demo plant" "$installed/samples" "$regex" "$wine" cscript //nologo "$sample"
  expect_last "$sample against the example files" "$installed/samples" "$regex" \
    env TVXHDASIM_HISTORY=plant.csv TVXHDASIM_ITEMS=plant_items.csv TVXHDASIM_EVENTS=plant_events.csv \
    "$wine" cscript //nologo "$sample"
done
expect_last "unregister.cmd" "$installed" "unregistered" "$wine" cmd /c unregister.cmd

"$wineserver" -k >/dev/null 2>&1
if [ "$failures" -eq 0 ]; then echo "RESULT: PASS"; else echo "RESULT: FAIL ($failures)"; exit 1; fi
