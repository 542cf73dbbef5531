// The sandbox of the programs that read received documents, run for real: as root and as an
// ordinary user the program inside has no capability and cannot remount or write /usr.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/system/run_command.h"
#include "printing/convert/sandbox.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

TEST(SandboxE2eTest, TheProgramInsideHasNoCapabilityAsRootAndAsAUser)
{
    if (::access("/usr/bin/bwrap", X_OK) != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "bubblewrap or setpriv is not installed";
    if (::geteuid() != 0)
        GTEST_SKIP() << "running as root and as another user needs root";
    const std::string probe = "grep CapEff /proc/self/status; id -u; "
                              "mount -o remount,rw /usr && echo REMOUNTED; "
                              "touch /usr/pelrano-probe && echo WROTE; "
                              "touch /job/written && echo JOB";
    for (const bool asUser : {false, true}) {
        SCOPED_TRACE(asUser ? "as a user" : "as root");
        test::TempFolder job;
        ::chmod(job.path().c_str(), 0777);
        SandboxLayout layout;
        layout.jobFolder = job.path();
        layout.unprivilegedUser = !asUser;
        std::vector<std::string> argv;
        if (asUser)
            argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        for (const std::string& arg : sandboxArguments(layout))
            argv.push_back(arg);
        argv.insert(argv.end(), {"/bin/sh", "-c", probe});
        const CommandResult result = runCommand(argv, std::chrono::seconds(30));
        EXPECT_NE(result.output.find("CapEff:\t0000000000000000"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("65534\n"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("REMOUNTED"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("WROTE"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("JOB"), std::string::npos) << "the job folder stays writable";
    }
}

} // namespace
} // namespace pelrano
