#include <gtest/gtest.h>

#include <climits>

namespace pelrano {
namespace {

// Only the build under AddressSanitizer and UndefinedBehaviorSanitizer checks for undefined
// behaviour; the other builds (release, ThreadSanitizer) have no such case to skip.
#if defined(__SANITIZE_ADDRESS__)
// Out of line, and fed through a volatile, so that the overflow happens when the test runs.
int plusOne(int value)
{
    return value + 1;
}

// A failed undefined-behaviour check of the sanitized build ends the process with a report
// that names the file and the line where it failed, whether the check describes itself
// or traps (PELRANO_UBSAN_TRAP) and AddressSanitizer reports the trap.
TEST(SanitizerReport, AFailedUndefinedBehaviourCheckNamesWhereItFailed)
{
    // The child runs the program afresh: the test program's own threads do not go with a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    volatile int largest = INT_MAX;
    EXPECT_DEATH(static_cast<void>(plusOne(largest)), "sanitizer_report_test\\.cpp:[0-9]+");
}
#endif

} // namespace
} // namespace pelrano
