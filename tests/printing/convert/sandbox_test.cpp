// The sandbox's argument vector: every namespace its own, no capability, a new session, death
// with the parent, and for root an unprivileged user.
#include "printing/convert/sandbox.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printing/convert/office_converter.h"
#include "printing/support/stepping_wait.h"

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
}

} // namespace
} // namespace pelrano
