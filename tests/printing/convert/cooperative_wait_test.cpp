// The cooperative wait of a print job: an outside program ends with the program's quit, and so
// does a pause.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "core/text/app_exception.h"
#include "framework/windows/c_application.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/support/stepping_wait.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;

// A stepping wait that runs a function of the test whenever it serves the loop.
class ServingWait : public test::SteppingWait {
public:
    ServingWait() : test::SteppingWait(0.25) {}
    void serve() override
    {
        test::SteppingWait::serve();
        if (onServe)
            onServe();
    }
    std::function<void()> onServe;
};

class CooperativeWaitQuitTest : public ::testing::Test {
protected:
    CooperativeWaitQuitTest()
    {
        test::ensureApplication();
        application = std::make_unique<CApplication>();
        application->IApplication();
    }
    ~CooperativeWaitQuitTest() override
    {
        application->DisposeResources();
        application.reset();
    }

    std::unique_ptr<CApplication> application;
};

// While the program runs, outside programs and pauses run their course; a quit that comes while
// the loop is served kills the outside program (the print stops with -1, no failure) and ends
// any pause at once.
TEST_F(CooperativeWaitQuitTest, AQuitKillsTheOutsideProgramAndEndsThePause)
{
    ServingWait wait;
    const CommandResult ran = runCommandWhileWaiting({"sh", "-c", "echo ran"}, 10s, wait);
    EXPECT_EQ(ran.exitStatus, 0);
    EXPECT_EQ(ran.output, "ran\n");
    wait.waitSince(wait.now(), 1.0);
    EXPECT_EQ(wait.steps, 4) << "a pause of one second in steps of a quarter";

    wait.onServe = [this] { application->Quit(); };
    std::int32_t code = 0;
    try {
        static_cast<void>(runCommandWhileWaiting({"sleep", "30"}, 60s, wait));
    } catch (const AppException& e) {
        code = e.code;
    }
    EXPECT_EQ(code, kErrAborted);
    wait.steps = 0;
    wait.waitSince(wait.now(), 1.0);
    EXPECT_EQ(wait.steps, 0) << "nobody waits for the pause once the program quits";
}

} // namespace
} // namespace pelrano
