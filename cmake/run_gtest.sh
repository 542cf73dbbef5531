#!/bin/bash
# Runs a GoogleTest program (or a script that runs one) with its arguments and passes its output
# on. Exits 77, which CTest is told means "skipped", when the program ended well having run no
# case to its end and skipped some; otherwise with the program's own status. A matching output
# pattern alone would hide failures: GoogleTest prints "[  PASSED  ] 0 tests." when every case
# failed, and "[  SKIPPED ]" when only one case of many skipped.
# A run that ends with status 0 still fails when it did not get to its end: when the program
# left GoogleTest's premature-exit file (a case, or code it ran, called exit), or when the cases
# its report lists as run are not every case of its shard (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX,
# and the filter of its arguments). Under CI=true a skipped case fails the run unless
# tests/ci-skips.txt lists it: CI must not pass on a check that did not run.
set -o pipefail
# Listing the cases (CTest's discovery runs every program through this runner) runs no case.
for argument in "$@"; do
  [[ $argument == --gtest_list_tests ]] && exec "$@"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log="$work/log"
# GoogleTest makes the file when it starts its cases and removes it once they all ended.
export TEST_PREMATURE_EXIT_FILE="$work/premature-exit"
export GTEST_OUTPUT="xml:$work/report.xml"
"$@" 2>&1 | tee "$log"
status=$?

# The shard's cases as GoogleTest deals them out: every case the filter takes, disabled ones
# left out unless asked for, the i-th of them (from 0) to the shard i % total.
shard_cases() {
  TEST_PREMATURE_EXIT_FILE= GTEST_OUTPUT= "$@" --gtest_list_tests |
    awk -v total="${GTEST_TOTAL_SHARDS:-1}" -v index_="${GTEST_SHARD_INDEX:-0}" \
      -v disabled="$also_disabled" '
      /^[^ ]/ { suite = $1; next }
      /^  / {
        name = suite $1
        if (!disabled && name ~ /(^|\.)DISABLED_/) next
        if (count++ % total == index_) print name
      }' | sort
}
also_disabled=0
[[ " $* " == *" --gtest_also_run_disabled_tests "* || ${GTEST_ALSO_RUN_DISABLED_TESTS:-0} != 0 ]] && also_disabled=1

if ((status == 0)); then
  if [[ -e $TEST_PREMATURE_EXIT_FILE ]]; then
    echo "The program ended before its last case did (a case or the code it ran called exit): a failure." >&2
    status=1
  elif [[ ! -s $work/report.xml ]]; then
    echo "The program ended with 0 but wrote no GoogleTest report: a failure." >&2
    status=1
  else
    # Every case of the report that ran: <testcase name="Case" ... status="run" ... classname="Suite" ...>.
    sed -nE '/<testcase /{/ status="run"/{s/.* name="([^"]*)".* classname="([^"]*)".*/\2.\1/p}}' \
      "$work/report.xml" | sort >"$work/ran"
    shard_cases "$@" >"$work/expected"
    missing=$(comm -23 "$work/expected" "$work/ran")
    if [[ -n $missing ]]; then
      echo "Cases of this shard that did not run (a failure):" >&2
      echo "$missing" >&2
      status=1
    fi
  fi
fi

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
