# Script mode: writes a CTest file that registers one test per GoogleTest suite of an executable.
# Each CTest test runs its suite's cases in one process (--gtest_filter=<suite>.*), which saves
# the start-up of a process per case (large under the sanitizers). The runner (run_gtest.sh) turns
# a suite whose cases all skipped into CTest's skip.
#   cmake -DTEST_EXECUTABLE=<exe> -DTEST_RUNNER=<run_gtest.sh> -DTEST_PREFIX=<text> -DTEST_LABEL=<label>
#         -DTEST_ENVIRONMENT=<a=b|c=d> -DCTEST_FILE=<out> -P GTestSuites.cmake
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${status}):\n${listing}")
endif()

# The entries arrive separated by "|"; CTest wants them as a list.
string(REPLACE "|" ";" environment "${TEST_ENVIRONMENT}")
set(script "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Suite lines start in column 0 and end with "." (a typed suite adds a "# TypeParam" comment).
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND script
      "add_test([=[${TEST_PREFIX}${suite}]=] [=[${TEST_RUNNER}]=] [=[${TEST_EXECUTABLE}]=]"
      " [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${TEST_PREFIX}${suite}]=] PROPERTIES LABELS [=[${TEST_LABEL}]=]"
      " SKIP_RETURN_CODE 77 ENVIRONMENT [==[${environment}]==])\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
