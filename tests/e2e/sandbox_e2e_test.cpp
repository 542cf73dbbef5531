// The sandbox of the programs that read received documents, run for real: as root and as an
// ordinary user the program inside has no capability and cannot remount or write /usr, and run by
// root it is an unprivileged user of the host, never root.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>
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
    ASSERT_TRUE(sandboxHostUser().has_value());
    const std::string probe = "grep CapEff /proc/self/status; id -u; "
                              "mount -o remount,rw /usr && echo REMOUNTED; "
                              "touch /usr/pelrano-probe && echo WROTE; "
                              "touch /job/written && echo JOB";
    for (const bool asUser : {false, true}) {
        SCOPED_TRACE(asUser ? "as a user" : "as root");
        test::TempFolder work;
        const std::unique_ptr<QTemporaryDir> job = newSandboxJobFolder(work.path(), "probe");
        ASSERT_TRUE(job);
        SandboxLayout layout;
        layout.jobFolder = job->path().toStdString();
        layout.unprivilegedUser = !asUser;
        std::vector<std::string> argv;
        if (asUser) {
            ::chmod(layout.jobFolder.c_str(), 0777);
            argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        ASSERT_TRUE(handJobFolderToSandbox(layout));
        for (const std::string& arg : sandboxArguments(layout))
            argv.push_back(arg);
        argv.insert(argv.end(), {"/bin/sh", "-c", probe});
        const CommandResult result = runCommand(argv, std::chrono::seconds(30));
        EXPECT_NE(result.output.find("CapEff:\t0000000000000000"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("65534\n"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("REMOUNTED"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("WROTE"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("JOB"), std::string::npos) << "the job folder stays writable";

        // Run by root, the program is the sandbox's host user, never root: what it writes is that
        // user's on the host. (Inside, bubblewrap's nested user namespaces show no host uid.)
        const uid_t expected = asUser ? 65534 : sandboxHostUser()->uid;
        EXPECT_NE(expected, 0U);
        struct stat written {};
        ASSERT_EQ(::stat((layout.jobFolder + "/written").c_str(), &written), 0);
        EXPECT_EQ(written.st_uid, expected);
    }
}

} // namespace
} // namespace pelrano
