#include <gtest/gtest.h>

#include <climits>

namespace pelrano {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// Out of line, and fed through a volatile, so that the overflow happens when the test runs.
int plusOne(int value)
{
    return value + 1;
}
#endif

// A failed undefined-behaviour check of the sanitized build ends the process with a report
// that names the file and the line where it failed, whether the check describes itself
// or traps (PELRANO_UBSAN_TRAP) and AddressSanitizer reports the trap.
TEST(SanitizerReport, AFailedUndefinedBehaviourCheckNamesWhereItFailed)
{
#if defined(__SANITIZE_ADDRESS__)
    // The child runs the program afresh: the test program's own threads do not go with a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    volatile int largest = INT_MAX;
    EXPECT_DEATH(static_cast<void>(plusOne(largest)), "sanitizer_report_test\\.cpp:[0-9]+");
#else
    GTEST_SKIP() << "only the sanitized build checks for undefined behaviour";
#endif
}

} // namespace
} // namespace pelrano
