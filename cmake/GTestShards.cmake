# Script mode: writes a CTest file that registers a test executable's cases as a few CTest tests,
# each running one shard of them in one process (GoogleTest's own sharding: case i of the
# executable goes to shard i % count). A process per suite or per case would spend most of its
# time starting and ending (large under the sanitizers: loading, Qt, the leak check at exit);
# a few shards per executable still run side by side. The runner (run_gtest.sh) turns a shard
# whose cases all skipped into CTest's skip; GoogleTest's output names every failed case.
#   cmake -DTEST_EXECUTABLE=<exe> -DTEST_RUNNER=<run_gtest.sh> -DTEST_PREFIX=<text> -DTEST_LABEL=<label>
#         -DTEST_ENVIRONMENT=<a=b|c=d> -DCTEST_FILE=<out> -P GTestShards.cmake
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${status}):\n${listing}")
endif()

# Case lines are indented under their suite's line.
string(REGEX MATCHALL "\n  [^ \n]+" cases "\n${listing}")
list(LENGTH cases case_count)
if(case_count EQUAL 0)
  file(WRITE "${CTEST_FILE}" "")
  return()
endif()
# About 64 cases a shard: enough shards to keep the processors busy, few enough that starting
# them costs little.
math(EXPR shards "(${case_count} + 63) / 64")

# The entries arrive separated by "|"; CTest wants them as a list.
string(REPLACE "|" ";" environment "${TEST_ENVIRONMENT}")
set(script "")
math(EXPR last "${shards} - 1")
foreach(index RANGE ${last})
  math(EXPR number "${index} + 1")
  set(name "${TEST_PREFIX}${number}/${shards}")
  string(APPEND script
    "add_test([=[${name}]=] [=[${TEST_RUNNER}]=] [=[${TEST_EXECUTABLE}]=])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES LABELS [=[${TEST_LABEL}]=] SKIP_RETURN_CODE 77"
    " ENVIRONMENT [==[${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}]==])\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
