#!/bin/sh
# README's fenced examples, extracted and run as a user would run them.
#
#   readme_examples.sh scripts <README> <wine-run> <work dir>
#       every ```vb and ```js block marked <!-- example: last line: <regex> --> runs under cscript
#       (in the zone of TZ) and must print something whose last line matches <regex> (grep -E);
#       every ```vb, ```js and ```bat block must carry a marker; every ```csv block marked
#       <!-- file: <path> --> must equal that file; every `sh tools/X.sh` of a ```sh block exists.
#   readme_examples.sh package <README> <wine command> <package folder>
#       every ```bat block marked <!-- example: package <folder>, last line: <regex> --> runs
#       with cmd in that folder of the installed package, checked the same way.
# Prints "RESULT: PASS" when every example passed.
set -u
mode=$1 readme=$2 wine=$3 where=$4
root=$(cd "$(dirname "$readme")" && pwd)
extracted=$(mktemp -d)
trap 'rm -rf "$extracted"' EXIT

# ex<N>.<lang> per fenced block (its indentation removed) and a manifest line
# "<N>|<lang>|<marker text>" (the marker's text, empty without one).
awk -v out="$extracted" '
  function flush() { close(file) }
  /^[ \t]*<!-- (example|file): .* -->[ \t]*$/ {
    marker = $0; sub(/^[ \t]*<!-- /, "", marker); sub(/ -->[ \t]*$/, "", marker); next }
  !infence && /^[ \t]*```[a-z]+[ \t]*$/ {
    indent = $0; sub(/```.*/, "", indent); lang = $0; sub(/^[ \t]*```/, "", lang); sub(/[ \t]*$/, "", lang)
    n++; file = sprintf("%s/ex%02d.%s", out, n, lang); printf "" > file
    printf "%02d|%s|%s\n", n, lang, marker > (out "/manifest"); marker = ""; infence = 1; next }
  !infence && /^[ \t]*```[ \t]*$/ { marker = ""; n++; infence = 2; next }
  infence && /^[ \t]*```[ \t]*$/ { if (infence == 1) flush(); infence = 0; next }
  infence == 1 { line = $0; if (index(line, indent) == 1) line = substr(line, length(indent) + 1); print line >> file; next }
  !/^[ \t]*$/ { marker = "" }
' "$readme"

failures=0
fail() { echo "FAILED CHECK: $*"; failures=$((failures + 1)); }

# Runs one example: $1 its file, $2 the regex of its last line, then the command.
check_run() {
  file=$1 expect=$2; shift 2
  output=$("$@" 2>&1 | tr -d '\r')
  last=$(printf '%s\n' "$output" | sed '/^[[:space:]]*$/d' | tail -n 1)
  if [ -z "$last" ]; then
    fail "$file printed nothing (a script error: cscript under Wine does not report it)"
  elif printf '%s\n' "$last" | grep -Eq -- "$expect"; then
    echo "ok: $file ($last)"
  else
    printf '%s\n' "$output" | sed 's/^/  | /'
    fail "$file: the last line does not match /$expect/"
  fi
}

while IFS='|' read -r n lang marker; do
  file="$extracted/ex$n.$lang"
  case "$mode:$lang:$marker" in
    scripts:vb:"example: last line: "* | scripts:js:"example: last line: "*)
      ext=vbs; [ "$lang" = js ] && ext=js
      cp "$file" "$where/readme_example_$n.$ext"
      check_run "README example $n ($lang)" "${marker#example: last line: }" \
        "$wine" cscript //nologo "Z:$where/readme_example_$n.$ext" ;;
    scripts:vb:* | scripts:js:* | scripts:bat:)
      fail "README example $n ($lang) has no <!-- example: ... --> marker, so no test runs it" ;;
    scripts:csv:"file: "*)
      path=${marker#file: }
      if cmp -s "$file" "$root/$path"; then echo "ok: README example $n is $path"
      else fail "README example $n differs from $path"; fi ;;
    scripts:sh:*)
      for tool in $(grep -o 'sh tools/[A-Za-z0-9_-]*\.sh' "$file" | sed 's/^sh //'); do
        [ -f "$root/$tool" ] || fail "README example $n runs $tool, which does not exist"
      done ;;
    package:bat:"example: package "*)
      rest=${marker#example: package }
      folder=${rest%%, last line: *}
      expect=${rest#*, last line: }
      sed 's/$/\r/' "$file" >"$where/$folder/readme_example_$n.cmd"
      check_run "README example $n (bat)" "$expect" \
        sh -c 'cd "$1" && shift && "$@"' - "$where/$folder" $wine cmd /c "readme_example_$n.cmd" ;;
  esac
done <"$extracted/manifest"

if [ "$failures" -eq 0 ]; then echo "RESULT: PASS"; else echo "RESULT: FAIL ($failures)"; exit 1; fi
