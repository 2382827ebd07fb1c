#!/bin/sh
# The DLL's image: it imports only the five system DLLs (everything else is linked in), and it
# exports the five entry points by name with ordinals 1 to 5 (DllInstall, 5, beside the four).
#   check_dll_image.sh <objdump> <dll>
set -u
headers=$("$1" -p "$2") || { echo "FAIL: objdump could not read $2"; exit 1; }

imports=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
expected="ADVAPI32.DLL KERNEL32.DLL MSVCRT.DLL OLE32.DLL OLEAUT32.DLL "
if [ "$imports" != "$expected" ]; then
  echo "FAIL: imports are: $imports"
  exit 1
fi

# "[   0] +base[   1] <rva> Export RVA" gives the ordinals; in the name table "[   0] Name" pairs
# each name with its ordinal less the base (1).
ordinals=$(echo "$headers" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] +base\[ *\([0-9]*\)\].*Export RVA$/\1/p' | tr '\n' ' ')
names=$(echo "$headers" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *\([0-9]*\)\] \([A-Za-z_]*\)$/\1:\2/p' | tr '\n' ' ')
if [ "$ordinals" != "1 2 3 4 5 " ] ||
   [ "$names" != "0:DllCanUnloadNow 1:DllGetClassObject 4:DllInstall 2:DllRegisterServer 3:DllUnregisterServer " ]; then
  echo "FAIL: exports are ordinals '$ordinals', names '$names'"
  exit 1
fi
echo "PASS"
