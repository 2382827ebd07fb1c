#!/bin/sh
# regsvr32 on the built DLL under Wine: register, check the class entries from another process,
# unregister, check they are gone; a DLL that is not there is exit code 3.
#   regsvr32_round_trip.sh <wine> <wineserver> <prefix> <dll>
# The test has a Wine prefix of its own (made on first use), so that it never changes the
# registration that the other tests of the build tree see in theirs.
set -u
wine=$1
wineserver=$2
export WINEPREFIX="$3"
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml='
dll=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")

fail() {
  echo "FAIL: $*"
  "$wineserver" -k </dev/null >/dev/null 2>&1
  exit 1
}

if [ ! -f "$WINEPREFIX/.tvx-ready" ]; then
  "$wine" wineboot -i </dev/null >/dev/null 2>&1
  "$wineserver" -w
  touch "$WINEPREFIX/.tvx-ready"
fi
# A server and Wine's service processes detached from our output, which ctest waits on.
setsid "$wineserver" -p </dev/null >/dev/null 2>&1 &
sleep 0.2
setsid "$wine" cmd /c exit </dev/null >/dev/null 2>&1

query() {
  "$wine" reg query "$@" </dev/null 2>/dev/null | tr -d '\r'
}
exists() {
  "$wine" reg query "$1" </dev/null >/dev/null 2>&1
}

"$wine" regsvr32 /s "$dll" </dev/null
rc=$?
[ "$rc" -eq 0 ] || fail "regsvr32 exited with $rc"

clsid=$(query 'HKCR\Quenvale.TarvixHDAAuto\CLSID' | grep -o '{[0-9A-Fa-f-]*}' | head -n 1)
[ -n "$clsid" ] || fail "no CLSID under the ProgID"
query 'HKCR\Quenvale.TarvixHDAAuto.1\CLSID' | grep -q "REG_SZ *$clsid\$" || fail "versioned ProgID"
query 'HKCR\Quenvale.TarvixHDAAuto\CurVer' | grep -q 'REG_SZ *Quenvale\.TarvixHDAAuto\.1$' ||
  fail "CurVer"
query "HKCR\\CLSID\\$clsid\\InprocServer32" | grep -q 'ThreadingModel *REG_SZ *Free$' ||
  fail "ThreadingModel"
query "HKCR\\CLSID\\$clsid\\InprocServer32" | grep -qi '(Default) *REG_SZ *.*\\TVXHDAAuto\.dll$' ||
  fail "InprocServer32"
exists "HKCR\\CLSID\\$clsid\\Programmable" || fail "Programmable"

"$wine" regsvr32 /s /u "$dll" </dev/null
rc=$?
[ "$rc" -eq 0 ] || fail "regsvr32 /u exited with $rc"
exists 'HKCR\Quenvale.TarvixHDAAuto' && fail "the ProgID is still registered"
exists 'HKCR\Quenvale.TarvixHDAAuto.1' && fail "the versioned ProgID is still registered"
exists "HKCR\\CLSID\\$clsid" && fail "the class key is still registered"
exists 'HKCR\CLSID' || fail "the CLSID key itself went"

"$wine" regsvr32 /s /u "$dll" </dev/null
rc=$?
[ "$rc" -eq 0 ] || fail "a second regsvr32 /u exited with $rc"

"$wine" regsvr32 /s "$(dirname "$dll")/NoSuchModule.dll" </dev/null
rc=$?
[ "$rc" -eq 3 ] || fail "regsvr32 on a missing DLL exited with $rc, not 3"

"$wineserver" -k </dev/null >/dev/null 2>&1
echo "PASS"
