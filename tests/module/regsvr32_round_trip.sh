#!/bin/sh
# regsvr32 on the built DLL under Wine: register, check the class entries from another process,
# unregister, register again. A DLL that is not there is exit code 3.
#   regsvr32_round_trip.sh <wine-run> <dll>
set -u
run=$1
dll=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")

fail() {
  echo "FAIL: $*"
  exit 1
}

query() {
  "$run" reg query "$@" 2>/dev/null | tr -d '\r'
}

"$run" regsvr32 /s "$dll" </dev/null
rc=$?
[ "$rc" -eq 0 ] || fail "regsvr32 exited with $rc"

clsid=$(query 'HKCR\Quenvale.TarvixHDAAuto\CLSID' | grep -o '{[0-9A-Fa-f-]*}' | head -n 1)
[ -n "$clsid" ] || fail "no CLSID under the ProgID"
query 'HKCR\Quenvale.TarvixHDAAuto\CurVer' | grep -q 'REG_SZ *Quenvale\.TarvixHDAAuto\.1$' ||
  fail "CurVer"
query "HKCR\\CLSID\\$clsid\\InprocServer32" | grep -q 'ThreadingModel *REG_SZ *Free$' ||
  fail "ThreadingModel"
query "HKCR\\CLSID\\$clsid\\InprocServer32" | grep -qi '(Default) *REG_SZ *.*\\TVXHDAAuto\.dll$' ||
  fail "InprocServer32"

"$run" regsvr32 /s /u "$dll" </dev/null
rc=$?
[ "$rc" -eq 0 ] || fail "regsvr32 /u exited with $rc"
exists() {
  "$run" reg query "$1" >/dev/null 2>&1
}
exists 'HKCR\Quenvale.TarvixHDAAuto' && fail "the ProgID is still registered"
exists 'HKCR\Quenvale.TarvixHDAAuto.1' && fail "the versioned ProgID is still registered"
exists "HKCR\\CLSID\\$clsid" && fail "the class key is still registered"

# Registered again: the state that the script clients of the integration tests use.
"$run" regsvr32 /s "$dll" </dev/null
rc=$?
[ "$rc" -eq 0 ] || fail "regsvr32 (again) exited with $rc"

"$run" regsvr32 /s "$(dirname "$dll")/NoSuchModule.dll" </dev/null
rc=$?
[ "$rc" -eq 3 ] || fail "regsvr32 on a missing DLL exited with $rc, not 3"

echo "PASS"
