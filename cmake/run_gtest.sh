#!/bin/bash
# Runs a GoogleTest program (or a script that runs one) with its arguments and passes its output
# on. Exits 77, which CTest is told means "skipped", when the program ended well having run no
# case to its end and skipped some; otherwise with the program's own status. A matching output
# pattern alone would hide failures: GoogleTest prints "[  PASSED  ] 0 tests." when every case
# failed, and "[  SKIPPED ]" when only one case of many skipped.
set -o pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
status=$?
if [[ $status -eq 0 ]] && grep -q '^\[  PASSED  \] 0 tests' "$log" && grep -q '^\[  SKIPPED \]' "$log"; then
  exit 77
fi
exit $status
