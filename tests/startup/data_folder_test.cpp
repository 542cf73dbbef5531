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
