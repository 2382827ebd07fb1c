#!/bin/sh
# The reference in docs/ against the IDL it documents: every interface, member and argument of
# the given IDL files has its entry, and the reference documents nothing the IDL lacks; every
# coclass and every enumeration value is named.
#
#   check_reference.sh <docs dir> <idl file>...
#
# In the reference, "<!-- interface: I -->" starts the section of interface I, "### M" is the
# entry of its member M (a property's get and put share one), and a table row starting with
# "| `A` |" in that entry documents M's argument A. "<!-- coclass: C -->" documents coclass C.
set -u
docs=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# I|iface, M|iface|member, P|iface|member|argument, C|coclass, E|value
awk '
  function flushmember(   text, n, parts, i, p) {
    text = params; gsub(/\[[^]]*\]/, "", text); gsub(/SAFEARRAY\([^)]*\)/, "SAFEARRAY", text); sub(/\).*/, "", text)
    n = split(text, parts, ",")
    for (i = 1; i <= n; i++) {
      p = parts[i]; gsub(/[ \t*]+$/, "", p)
      if (match(p, /[A-Za-z_][A-Za-z0-9_]*$/)) print "P|" iface "|" member "|" substr(p, RSTART, RLENGTH)
    }
    inmember = 0
  }
  { sub(/\/\/.*/, "") }
  /^[ \t]*(interface|dispinterface)[ \t]+[A-Za-z_0-9]+[ \t]*(:|$)/ && !/;/ {
    line = $0; sub(/^[ \t]*(dispinterface|interface)[ \t]+/, "", line); sub(/[ \t:].*/, "", line)
    iface = line; print "I|" iface; next }
  /^[ \t]*coclass[ \t]+/ { line = $0; sub(/^[ \t]*coclass[ \t]+/, "", line); sub(/[ \t{].*/, "", line); print "C|" line; next }
  /typedef[ \t]+enum/ { inenum = 1; next }
  inenum && /}/ { inenum = 0; next }
  inenum && /=/ { line = $0; sub(/^[ \t]*/, "", line); sub(/[ \t=].*/, "", line); print "E|" line; next }
  match($0, /(HRESULT|void)[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*\(/) {
    decl = substr($0, RSTART, RLENGTH); sub(/^(HRESULT|void)[ \t]+/, "", decl); sub(/[ \t]*\($/, "", decl)
    member = decl; print "M|" iface "|" member
    params = substr($0, RSTART + RLENGTH); inmember = 1
    if (params ~ /\)[ \t]*;/) flushmember(); next }
  inmember { params = params " " $0; if ($0 ~ /\)[ \t]*;/) flushmember() }
' "$@" | sort -u >"$work/idl"

awk '
  /^<!-- interface: [A-Za-z_0-9]+ -->/ { iface = $3; member = ""; print "I|" iface; next }
  /^<!-- coclass: [A-Za-z_0-9]+ -->/ { print "C|" $3; iface = ""; next }
  /^## / { iface = "" ; member = "" }
  iface != "" && /^### / { member = $2; sub(/[^A-Za-z_0-9].*/, "", member); print "M|" iface "|" member; next }
  iface != "" && member != "" && /^\| `[A-Za-z_0-9]+` \|/ {
    arg = $0; sub(/^\| `/, "", arg); sub(/`.*/, "", arg); print "P|" iface "|" member "|" arg }
  { while (match($0, /`[A-Za-z_0-9]+`/)) { print "W|" substr($0, RSTART + 1, RLENGTH - 2); $0 = substr($0, RSTART + RLENGTH) } }
' "$docs"/*.md | sort -u >"$work/docs"

failures=0
[ -n "${TVX_KEEP:-}" ] && cp "$work"/idl "$work"/docs "$TVX_KEEP"/
grep -v '^E|' "$work/idl" >"$work/idl_entries"
grep -v '^W|' "$work/docs" >"$work/doc_entries"
missing=$(comm -23 "$work/idl_entries" "$work/doc_entries")
extra=$(comm -13 "$work/idl_entries" "$work/doc_entries")
for entry in $missing; do echo "FAILED CHECK: not documented: $entry"; failures=$((failures + 1)); done
for entry in $extra; do echo "FAILED CHECK: documented but not in the IDL: $entry"; failures=$((failures + 1)); done
for value in $(sed -n 's/^E|//p' "$work/idl"); do
  grep -qx "W|$value" "$work/docs" || { echo "FAILED CHECK: enumeration value $value is not named"; failures=$((failures + 1)); }
done
echo "$(grep -c '^M|' "$work/idl") members, $(grep -c '^P|' "$work/idl") arguments in the IDL"
if [ "$failures" -eq 0 ]; then echo "RESULT: PASS"; else echo "RESULT: FAIL ($failures)"; exit 1; fi
