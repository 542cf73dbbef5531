#!/usr/bin/env bash
# The test runner (cmake/run_gtest.sh) over a program of three cases (runner_probe.cpp): what it
# exits with when the middle case passes, skips or ends the program with status 0, in a run of
# every case, in a run of that one case (as CTest runs a listed case) and in a shard of them.
#   run_gtest_check.sh <runner> <probe program>
set -u
runner=$1
probe=$2
failures=0

# expect <status, or "fail" for any but 0 and 77> <what the output must hold, or ""> <PELRANO_PROBE_END> <shard "i/n" or ""> [arguments...]
expect() {
  local want=$1 pattern=$2 end=$3 shard=$4
  shift 4
  local output status environment=(PELRANO_PROBE_END="$end" CI=)
  if [[ -n $shard ]]; then
    environment+=(GTEST_SHARD_INDEX="${shard%/*}" GTEST_TOTAL_SHARDS="${shard#*/}")
  fi
  output=$(env "${environment[@]}" "$runner" "$probe" "$@" 2>&1)
  status=$?
  local wrong=0
  if [[ $want == fail ]]; then
    [[ $status == 0 || $status == 77 ]] && wrong=1
  elif [[ $status != "$want" ]]; then
    wrong=1
  fi
  if ((wrong)) || { [[ -n $pattern ]] && ! grep -qF -- "$pattern" <<<"$output"; }; then
    echo "FAILED: middle case '$end', shard '$shard', arguments '$*': status $status (wanted $want)," \
      "output without '$pattern':" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  fi
}

expect 0 "[  PASSED  ] 3 tests." "" ""
expect fail "ended before its last case" exit ""
expect fail "ended before its last case" exit "" --gtest_filter=RunnerProbe.Middle
# The shard of the first and last cases does not run the middle one: it passes.
expect 0 "" exit "0/2"
expect fail "ended before its last case" exit "1/2"
# A case that skips among others that pass is no skip of the run; a run of it alone is.
expect 0 "[  SKIPPED ] RunnerProbe.Middle" skip ""
expect 77 "[  SKIPPED ] RunnerProbe.Middle" skip "" --gtest_filter=RunnerProbe.Middle
# Listing the cases runs none and passes the list on.
expect 0 "  Middle" exit "" --gtest_list_tests

if ((failures)); then
  echo "$failures of the runner's cases failed" >&2
  exit 1
fi
echo "The runner's cases passed"
