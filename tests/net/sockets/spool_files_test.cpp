#include "net/sockets/spool_files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "core/bytes/data_file_source.h"
#include "core/text/ustring.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// The half that runs in a process of its own (the case below starts it with TMPDIR set): makes a
// spool file, writes to it, lets it go and ends as a program ends.
TEST(SpoolFiles, DISABLED_ChildMakesASpoolFileAndEnds)
{
    const char* expected = std::getenv("PELRANO_SPOOL_TEST_TMPDIR");
    if (expected == nullptr)
        GTEST_SKIP() << "run by SpoolFiles.TheSpoolFolderGoesWhenTheProgramEnds only";
    DataFileSource source;
    openSpoolFile(source, "txt");
    source.appendBytes("spooled", 7);
    source.flush();
    UString path;
    EXPECT_EQ(std::string(source.getPath(path).text8()).rfind(std::string(expected) + "/pelrano-spool-", 0),
              0u)
        << path.text8();
    source.deleteFile();
}

TEST(SpoolFiles, TheSpoolFolderGoesWhenTheProgramEnds)
{
    test::TempFolder temp;
    // The child leaves the premature-exit file and report of this program's run alone.
    const std::string command =
        "env -u TEST_PREMATURE_EXIT_FILE -u GTEST_OUTPUT TMPDIR='" + temp.path() +
        "' PELRANO_SPOOL_TEST_TMPDIR='" + temp.path() +
        "' '" PELRANO_NET_TESTS_PROGRAM "' --gtest_also_run_disabled_tests"
        " --gtest_filter=SpoolFiles.DISABLED_ChildMakesASpoolFileAndEnds >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child half failed: " << status;
    EXPECT_TRUE(temp.names().empty()) << "left behind: " << temp.names().front();
}

} // namespace
} // namespace pelrano
