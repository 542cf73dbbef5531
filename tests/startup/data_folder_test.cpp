#include "startup/data_folder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "support/test_files.h"

namespace pelrano {
namespace {

using test::ScopedEnv;
using test::TempFolder;

TEST(DataFolder, DesktopFollowsXdgDataHome)
{
    TempFolder folder;
    ScopedEnv dataHome("XDG_DATA_HOME", (folder.dir() + "data").c_str());
    DataFolderChoice choice = desktopDataFolder();
    EXPECT_EQ(choice.folder, folder.dir() + "data/pelrano/");
    EXPECT_EQ(choice.notes, "");
    struct stat st {};
    ASSERT_EQ(::stat(choice.folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(DataFolder, DesktopPassesOverARelativeDataHome)
{
    TempFolder folder;
    ScopedEnv dataHome("XDG_DATA_HOME", "relative/data");
    ScopedEnv home("HOME", (folder.dir() + "home").c_str());
    DataFolderChoice choice = desktopDataFolder();
    EXPECT_EQ(choice.folder, folder.dir() + "home/.local/share/pelrano/");
    EXPECT_EQ(choice.notes, "Invalid XDG_DATA_HOME relative/data\n");
}

TEST(DataFolder, DesktopFolderThatCannotBeMadeIsEmpty)
{
    TempFolder folder;
    std::string file = folder.dir() + "file";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ScopedEnv dataHome("XDG_DATA_HOME", file.c_str());
    EXPECT_EQ(desktopDataFolder().folder, "");
}

TEST(DataFolder, ServiceTakesTheFirstStateDirectory)
{
    TempFolder folder;
    ScopedEnv state("STATE_DIRECTORY", (folder.dir() + "state:" + folder.dir() + "other").c_str());
    std::string out;
    ASSERT_TRUE(getServiceDataFolder(out));
    EXPECT_EQ(out, folder.dir() + "state/");
}

// An existing folder is given its mode: the desktop's private, the service's shared with its
// group, the service manager's set-group-id bit kept.
TEST(DataFolder, ExistingFoldersAreGivenTheirMode)
{
    TempFolder folder;
    const auto mode = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    ASSERT_TRUE(makeFolderPath(folder.dir() + "data/pelrano", 0700));
    ASSERT_EQ(::chmod((folder.dir() + "data/pelrano").c_str(), 0755), 0);
    {
        ScopedEnv dataHome("XDG_DATA_HOME", (folder.dir() + "data").c_str());
        ASSERT_EQ(desktopDataFolder().folder, folder.dir() + "data/pelrano/");
    }
    EXPECT_EQ(mode(folder.dir() + "data/pelrano"), 0700u);

    for (const unsigned before : {0755u, 02777u, 0700u}) {
        ASSERT_TRUE(makeFolderPath(folder.dir() + "state", 0700));
        ASSERT_EQ(::chmod((folder.dir() + "state").c_str(), before), 0);
        ScopedEnv state("STATE_DIRECTORY", (folder.dir() + "state").c_str());
        std::string out;
        ASSERT_TRUE(getServiceDataFolder(out));
        EXPECT_EQ(mode(folder.dir() + "state"), (before & 02000) | 0770u) << std::oct << before;
    }
    ScopedEnv state("STATE_DIRECTORY", (folder.dir() + "made/state").c_str());
    std::string out;
    ASSERT_TRUE(getServiceDataFolder(out));
    EXPECT_EQ(mode(folder.dir() + "made/state"), 0770u);
}

TEST(DataFolder, FolderPathHelpers)
{
    TempFolder folder;
    EXPECT_TRUE(makeFolderPath(folder.dir() + "a/b/c", 0700));
    EXPECT_TRUE(makeFolderPath(folder.dir() + "a/b/c/", 0700));
    EXPECT_FALSE(makeFolderPath("", 0700));
    EXPECT_EQ(withTrailingSlash("/x"), "/x/");
    EXPECT_EQ(withTrailingSlash("/x/"), "/x/");
}

} // namespace
} // namespace pelrano
