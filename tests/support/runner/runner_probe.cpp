// Three cases for the runner's own test (run_gtest_check.sh): PELRANO_PROBE_END says how the middle
// one ends: "exit" leaves the program there with status 0, "skip" skips it; otherwise it passes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string probeEnd()
{
    const char* end = std::getenv("PELRANO_PROBE_END");
    return end != nullptr ? end : "";
}

TEST(RunnerProbe, First)
{
    SUCCEED();
}

TEST(RunnerProbe, Middle)
{
    if (probeEnd() == "exit")
        std::exit(0);
    if (probeEnd() == "skip")
        GTEST_SKIP() << "asked to skip";
}

TEST(RunnerProbe, Last)
{
    SUCCEED();
}

} // namespace
