#!/bin/bash
# Runs a GoogleTest program (or a script that runs one) with its arguments and passes its output
# on. Exits 77, which CTest is told means "skipped", when the program ended well having run no
# case to its end and skipped some; otherwise with the program's own status. A matching output
# pattern alone would hide failures: GoogleTest prints "[  PASSED  ] 0 tests." when every case
# failed, and "[  SKIPPED ]" when only one case of many skipped.
# Under CI=true a skipped case fails the run unless tests/ci-skips.txt lists it: CI must not pass
# on a check that did not run.
set -o pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
status=$?

if [[ ${CI:-} == true ]]; then
  allowed="$(dirname "$0")/../tests/ci-skips.txt"
  # A skipped case's own line ends with its time: "[  SKIPPED ] Suite.Case (12 ms)".
  unlisted=$(sed -nE 's/^\[  SKIPPED \] ([^ ]+) \([0-9]+ ms\)$/\1/p' "$log" | sort -u |
    grep -vxF -f <(awk '!/^#/ && NF { print $1 }' "$allowed"))
  if [[ -n $unlisted ]]; then
    echo "Skipped under CI=true but not listed in tests/ci-skips.txt (a failure):" >&2
    echo "$unlisted" >&2
    exit 1
  fi
fi

if [[ $status -eq 0 ]] && grep -q '^\[  PASSED  \] 0 tests' "$log" && grep -q '^\[  SKIPPED \]' "$log"; then
  exit 77
fi
exit $status
