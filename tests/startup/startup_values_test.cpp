#include "startup/startup_values.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_files.h"

namespace pelrano {
namespace {

// A build tree (its CMakeCache.txt at the top) and an installed program side by side.
class ProgramLocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_root + "build/default/app");
        std::ofstream(m_root + "build/default/CMakeCache.txt") << "# cache\n";
        std::filesystem::create_directories(m_root + "opt/bin");
    }

    test::TempFolder m_folder;
    std::string m_root = m_folder.dir();
};

TEST_F(ProgramLocation, AProgramUnderACMakeCacheIsABuildTreeRun)
{
    EXPECT_TRUE(isBuildTreeProgram(m_root + "build/default/app/pelrano"));
    EXPECT_TRUE(isBuildTreeProgram(m_root + "build/default/pelrano"));
    EXPECT_FALSE(isBuildTreeProgram(m_root + "opt/bin/pelrano"));
    EXPECT_FALSE(isBuildTreeProgram(m_root + "build/pelrano")) << "the cache is below, not above";
    EXPECT_FALSE(isBuildTreeProgram("pelrano"));
    EXPECT_FALSE(isBuildTreeProgram(""));
}

// Only an installed desktop program is named by the log-on start entry.
TEST_F(ProgramLocation, OnlyADesktopProgramGetsTheStartupEntry)
{
    const struct {
        std::string path;
        bool serviceMode;
        bool named;
    } cases[] = {
        {m_root + "opt/bin/pelrano", false, true},
        {m_root + "opt/bin/pelrano", true, false},
        {m_root + "build/default/app/pelrano", false, true},
        {m_root + "build/default/app/pelrano", true, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        StartupValues values;
        values.programPath = c.path;
        values.serviceMode = c.serviceMode;
        EXPECT_EQ(startupEntryProgram(values), c.named ? c.path : std::string()) << c.path << c.serviceMode;
    }
}

} // namespace
} // namespace pelrano
