#!/bin/sh
# README's and CONTRIBUTING's layout tables name every top-level folder of the source tree.
#   check_layout.sh <source dir>
set -u
root=$1
failures=0
for folder in $(cd "$root" && ls -d */ | sed 's#/$##'); do
  case "$folder" in build) continue ;; esac
  for file in README.md CONTRIBUTING.md; do
    if ! grep -q "^| [^|]*\`$folder/\`" "$root/$file"; then
      echo "FAILED CHECK: $file's layout table does not name $folder/"
      failures=$((failures + 1))
    fi
  done
done
if [ "$failures" -eq 0 ]; then echo "RESULT: PASS"; else echo "RESULT: FAIL ($failures)"; exit 1; fi
