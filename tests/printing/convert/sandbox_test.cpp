// The sandbox's argument vector: every namespace its own, no capability, a new session, death
// with the parent, and for root an unprivileged user.
#include "printing/convert/sandbox.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printing/convert/office_converter.h"
#include "printing/support/sandbox_guard.h"
#include "printing/support/stepping_wait.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

bool hasRun(const std::vector<std::string>& argv, const std::vector<std::string>& run)
{
    return std::search(argv.begin(), argv.end(), run.begin(), run.end()) != argv.end();
}

TEST(SandboxTest, ArgumentsConfineTheProgramAndDropRoot)
{
    for (const bool unprivileged : {true, false}) {
        SCOPED_TRACE(unprivileged ? "as root" : "as a user");
        SandboxLayout layout;
        layout.jobFolder = "/work/job-1";
        layout.etc = {"/etc/fonts"};
        layout.unprivilegedUser = unprivileged;
        const std::vector<std::string> argv = sandboxArguments(layout);
        EXPECT_EQ(argv.front(), "/usr/bin/bwrap");
        for (const std::vector<std::string>& run :
             std::vector<std::vector<std::string>>{{"--unshare-all"},
                                                   {"--die-with-parent"},
                                                   {"--new-session"},
                                                   {"--cap-drop", "ALL"},
                                                   {"--clearenv"},
                                                   {"--ro-bind", "/usr", "/usr"},
                                                   {"--ro-bind-try", "/etc/fonts", "/etc/fonts"},
                                                   {"--bind", "/work/job-1", "/job"},
                                                   {"--chdir", "/job"}})
            EXPECT_TRUE(hasRun(argv, run)) << run.front();
        EXPECT_EQ(hasRun(argv, {"--unshare-user", "--uid", "65534", "--gid", "65534"}), unprivileged);
        EXPECT_EQ(hasRun(argv, {"--uid"}), unprivileged);
        EXPECT_FALSE(hasRun(argv, {"--share-net"}));
        EXPECT_FALSE(hasRun(argv, {"--ro-bind", "/etc", "/etc"}));
    }
}

// The memory ceiling holds for every process started inside, children included: an allocation
// past it fails, one below it succeeds, and without a ceiling nothing is wrapped.
TEST(SandboxTest, EveryProcessInsideStaysUnderTheMemoryCeiling)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    struct Case {
        const char* name;
        std::int64_t ceiling;
        int mebibytes;
        bool fits;
    };
    test::TempFolder folder;
    for (const Case& c :
         {Case{"far past", std::int64_t{128} << 20, 400, false},
          Case{"just past", std::int64_t{128} << 20, 140, false},
          Case{"below", std::int64_t{128} << 20, 40, true}, Case{"no ceiling", 0, 400, true}}) {
        SCOPED_TRACE(c.name);
        SandboxLayout layout;
        layout.jobFolder = folder.path();
        layout.dataBytes = c.ceiling;
        EXPECT_EQ(sandboxArguments(layout).front() == "/usr/bin/prlimit", c.ceiling > 0);
        test::SteppingWait wait;
        const std::string grab =
            "python3 -c 'b = bytearray(" + std::to_string(c.mebibytes) + " << 20); b[-1] = 1' && echo fits";
        // The allocation is made by a grandchild of the sandbox, through a shell.
        const CommandResult result = runSandboxed(layout, {"/bin/sh", "-c", "/bin/sh -c \"" + grab + "\""},
                                                  std::chrono::minutes(2), wait);
        EXPECT_EQ(result.exitStatus == 0, c.fits) << result.output;
        EXPECT_EQ(result.output.find("MemoryError") != std::string::npos, !c.fits) << result.output;
    }
}

TEST(SandboxTest, TheOfficeProgramRunsInsideIt)
{
    test::SteppingWait wait;
    OfficeConverterSettings settings;
    settings.unprivilegedUser = true;
    const std::vector<std::string> argv = OfficeConverter(settings, wait).commandLine("/work/job-1", "d.odt");
    const auto program = std::find(argv.begin(), argv.end(), settings.office);
    ASSERT_NE(program, argv.end());
    for (const char* option : {"--cap-drop", "--unshare-user", "--new-session", "--die-with-parent"})
        EXPECT_LT(std::find(argv.begin(), argv.end(), option), program) << option;
    EXPECT_EQ(argv.back(), "/job/in/d.odt");
    EXPECT_EQ(argv.front(), "/usr/bin/prlimit");
    EXPECT_EQ(argv[1], "--data=" + std::to_string(settings.memoryLimit)) << "a ceiling by default";
}

} // namespace
} // namespace pelrano
