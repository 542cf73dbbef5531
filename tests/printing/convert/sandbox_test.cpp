// The sandbox's argument vector: every namespace its own, no capability, a new session, death
// with the parent, and for root an unprivileged user, which its job folder is handed to.
#include "printing/convert/sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "printing/convert/office_converter.h"
#include "printing/support/sandbox_guard.h"
#include "printing/support/stepping_wait.h"
#include "support/patience.h"
#include "support/test_files.h"
#include "support/test_pipes.h"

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
        layout.hostUser = SandboxHostUser{1234, 2345};
        const std::vector<std::string> argv = sandboxArguments(layout);
        // Root starts the sandbox as the host user; the program inside is that user's.
        const std::vector<std::string> drop = {"/usr/bin/setpriv", "--reuid=1234", "--regid=2345",
                                               "--clear-groups",   "--",           "/usr/bin/bwrap"};
        EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + (unprivileged ? 6 : 1)),
                  unprivileged ? drop : std::vector<std::string>{"/usr/bin/bwrap"});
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
    SandboxLayout ownUser;
    ownUser.unprivilegedUser = true;
    ownUser.hostUser.reset();
    EXPECT_EQ(sandboxArguments(ownUser).front(), "/usr/bin/bwrap") << "no host user: no drop";
}

// Root hands a job folder to the sandbox's host user: all it holds becomes that user's, and a
// link the sandbox left in it from an earlier run changes only itself, never what it points at.
TEST(SandboxTest, AJobFolderIsHandedOverWithoutFollowingLinks)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";
    test::TempFolder outside;
    test::writeWholeFile(outside.file("secret"), "root's");
    test::TempFolder work;
    const std::unique_ptr<QTemporaryDir> job = newSandboxJobFolder(work.path(), "hand");
    ASSERT_TRUE(job);
    const std::string folder = job->path().toStdString();
    std::filesystem::create_directories(folder + "/in/deep");
    test::writeWholeFile(folder + "/in/deep/document.odt", "document");
    std::filesystem::create_symlink(outside.file("secret"), folder + "/in/link");
    std::filesystem::create_directory_symlink(outside.path(), folder + "/outside");
    SandboxLayout layout;
    layout.jobFolder = folder;
    layout.unprivilegedUser = true;
    layout.hostUser = SandboxHostUser{4321, 5432};

    ASSERT_TRUE(handJobFolderToSandbox(layout));
    const auto owner = [](const std::string& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return std::pair<uid_t, gid_t>(status.st_uid, status.st_gid);
    };
    for (const char* name : {"", "/in", "/in/deep", "/in/deep/document.odt", "/in/link", "/outside"})
        EXPECT_EQ(owner(folder + name), (std::pair<uid_t, gid_t>(4321, 5432))) << name;
    EXPECT_EQ(owner(outside.file("secret")), (std::pair<uid_t, gid_t>(0, 0)));
    EXPECT_EQ(owner(outside.path()), (std::pair<uid_t, gid_t>(0, 0)));
    // The base is root's, passable by the host user and listable by none.
    struct stat base {};
    ASSERT_EQ(::stat(sandboxJobBase(work.path()).c_str(), &base), 0);
    EXPECT_EQ(base.st_uid, 0U);
    EXPECT_EQ(base.st_mode & 07777, 0711U);
    // Without a drop nothing changes hands.
    layout.hostUser.reset();
    test::writeWholeFile(folder + "/later", "x");
    ASSERT_TRUE(handJobFolderToSandbox(layout));
    EXPECT_EQ(owner(folder + "/later"), (std::pair<uid_t, gid_t>(0, 0)));
}

// Only a file the sandboxed program wrote itself is its output: a link (to a file or through a
// folder), a pipe, a folder or a path leaving the job folder is not.
TEST(SandboxTest, AnOutputIsAFileOfTheJobFolderItself)
{
    test::TempFolder job;
    test::TempFolder outside;
    test::writeWholeFile(outside.file("page.pdf"), "%PDF-1.4");
    std::filesystem::create_directories(job.file("out"));
    test::writeWholeFile(job.file("out/page.pdf"), "%PDF-1.4");
    std::filesystem::create_symlink(outside.file("page.pdf"), job.file("out/link.pdf"));
    std::filesystem::create_directory_symlink(outside.path(), job.file("linked"));
    ASSERT_EQ(::mkfifo(job.file("out/pipe.pdf").c_str(), 0600), 0);
    const struct {
        const char* relative;
        bool output;
    } rows[] = {
        {"out/page.pdf", true},
        {"out/link.pdf", false},
        {"linked/page.pdf", false},
        {"out/pipe.pdf", false},
        {"out", false},
        {"out/missing.pdf", false},
        {"../page.pdf", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(isSandboxOutputFile(job.path(), row.relative), row.output) << row.relative;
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
        const CommandResult result =
            runSandboxed(layout, {"/bin/sh", "-c", "/bin/sh -c \"" + grab + "\""}, test::kPatience, wait);
        EXPECT_EQ(result.exitStatus == 0, c.fits) << result.output;
        EXPECT_EQ(result.output.find("MemoryError") != std::string::npos, !c.fits) << result.output;
    }
}

// A program's temporary files go to the sandbox's sized /tmp, which its memory ceiling counts,
// never to the job folder on disk: a program that writes past that size is stopped, and the job
// folder holds nothing of it.
TEST(SandboxTest, TemporaryFilesGoToTheSizedTmpNotTheJobFolder)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    test::TempFolder folder;
    std::filesystem::create_directories(folder.file("tmp"));
    SandboxLayout layout;
    layout.jobFolder = folder.path();
    layout.dataBytes = std::int64_t{128} << 20;
    test::SteppingWait wait;
    const CommandResult result = runSandboxed(
        layout,
        {"/bin/sh", "-c", "echo \"in $TMPDIR\"; head -c 400M /dev/zero > \"$TMPDIR/spill\" && echo written"},
        test::kPatience, wait);
    EXPECT_NE(result.output.find("in /tmp\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("written"), std::string::npos) << result.output;
    EXPECT_NE(result.exitStatus, 0) << result.output;
    EXPECT_FALSE(std::filesystem::exists(folder.file("tmp/spill"))) << "nothing written on disk";
}

// A pipe passed to the sandbox reaches the program inside as 3 and 4, through prlimit, setpriv
// (for root) and the sandbox; no other descriptor of this process gets in.
TEST(SandboxTest, PassedPipesReachTheProgramInsideAndNothingElse)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    test::ProgramPipes pipes;
    ASSERT_TRUE(pipes.valid());
    UniqueFd stray(::open("/dev/null", O_RDONLY));
    ASSERT_EQ(::write(pipes.ourWrite.get(), "ping\n", 5), 5);
    pipes.ourWrite.reset();

    test::TempFolder folder;
    const std::unique_ptr<QTemporaryDir> job = newSandboxJobFolder(folder.file("work"), "job");
    ASSERT_NE(job, nullptr);
    SandboxLayout layout;
    layout.jobFolder = job->path().toStdString();
    layout.dataBytes = std::int64_t{1} << 30;
    CommandOptions options;
    options.passFds = {pipes.itsRead.get(), pipes.itsWrite.get()};
    test::SteppingWait wait;
    const CommandResult result =
        runSandboxed(layout, {"/bin/sh", "-c", "read line <&3; echo \"pong $line\" >&4; ls /proc/self/fd"},
                     test::kPatience, wait, options);
    pipes.itsWrite.reset();
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    // 5 is ls's own, the folder it lists.
    EXPECT_EQ(result.output, "0\n1\n2\n3\n4\n5\n") << "descriptor " << stray.get() << " must not be there";
    EXPECT_EQ(pipes.readSome(), "pong ping\n");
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
