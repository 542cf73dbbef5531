/*
 * Checks how a path is split into a volume number, a folder number and a name, and how the path is
 * put together again. The numbers refer to entries in a FileSpecTables object, which the free
 * functions reach through its static instance. Each test therefore creates the tables first and
 * keeps them alive while it uses a spec; the last test shows what happens without them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/windows/file_spec.h"

namespace pelrano {
namespace {

// The name is length-prefixed: element 0 holds the length and the text starts at element 1, so no
// terminator is relied on.
std::string nameOf(const FileSpec& spec)
{
    return std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]);
}

TEST(FileSpec, PathsSplitIntoVolumeFolderAndName)
{
    FileSpecTables tables(true);
    const struct {
        const char* path;
        std::int32_t result;
        const char* volume;
        const char* folder;
        const char* name;
    } cases[] = {
        {"/home/ann/Report.pdf", 0, "/", "/home/ann/", "Report.pdf"},
        {"/home/ann/", 0, "/", "/home/ann/", ""},
        {"/", 0, "/", "/", ""},
        {"///srv/x", 0, "/", "///srv/", "x"},
        {"//Printhost/share/a b.txt", 0, "//Printhost/", "//Printhost/share/", "a b.txt"},
        {"//PRINTHOST/other/c", 0, "//Printhost/", "//PRINTHOST/other/", "c"},
        {"//", 0, "/", "//", ""},
        // Every step runs: a path without a volume still numbers its folder and names its file.
        {"//host", kNoPathSeparator, nullptr, "//", "host"},
        {"relative/file.txt", kNoPathSeparator, nullptr, "relative/", "file.txt"},
        {"file.txt", kNoPathSeparator, nullptr, nullptr, "file.txt"},
        {"", kNoPathSeparator, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        FileSpec spec;
        EXPECT_EQ(makeFileSpec(c.path, &spec), c.result) << c.path;
        EXPECT_EQ(nameOf(spec), c.name) << c.path;
        EXPECT_STREQ(folderPathAt(spec.folderNumber), c.folder) << c.path;
        EXPECT_STREQ(tables.volumeAt(spec.volumeNumber), c.volume) << c.path;
        // The path comes back in its own spelling: "//PRINTHOST/other/c" is returned unchanged
        // although its volume entry reads "//Printhost/".
        if (c.result == 0) {
            EXPECT_EQ(fileSpecPath(spec), c.path) << c.path;
        }
    }
    // "/" and "//Printhost/": host names compare without case, so "//PRINTHOST/" shares one.
    EXPECT_EQ(tables.volumeCount(), 2);
    // "/home/ann/" and "//" each occur twice but count once, and the two cases without any slash
    // add no folder.
    EXPECT_EQ(tables.folderCount(), 7) << "the six folders and relative/";
}

TEST(FileSpec, FoldersAreNumberedOnceAndCompareExactly)
{
    FileSpecTables tables(true);
    FileSpec first;
    FileSpec second;
    FileSpec other;
    FileSpec upper;
    ASSERT_EQ(makeFileSpec("/data/in/a.txt", &first), 0);
    ASSERT_EQ(makeFileSpec("/data/other/c.txt", &other), 0);
    ASSERT_EQ(makeFileSpec("/data/in/b.txt", &second), 0);
    ASSERT_EQ(makeFileSpec("/data/IN/a.txt", &upper), 0);
    // Numbers start at 1 and follow first use, so the second file in "/data/in/" gets 1 again
    // after "/data/other/" took 2.
    EXPECT_EQ(first.folderNumber, 1);
    EXPECT_EQ(other.folderNumber, 2);
    EXPECT_EQ(second.folderNumber, 1);
    EXPECT_EQ(upper.folderNumber, 3) << "Linux folders that differ in case are different folders";
    EXPECT_EQ(first.volumeNumber, upper.volumeNumber);

    std::int32_t number = 0;
    EXPECT_EQ(folderNumberOf("/data/other/", &number), 0);
    EXPECT_EQ(number, 2);
    std::int16_t volume = 0;
    EXPECT_EQ(volumeNumberOf("/anything", &volume), 0);
    EXPECT_EQ(volume, 1);

    // Three folders are numbered, which makes 4 the first number past the end.
    for (const std::int32_t outside : {0, -1, 4, 1000})
        EXPECT_EQ(folderPathAt(outside), nullptr) << outside;
    FileSpec unknown = first;
    unknown.folderNumber = 9;
    // An unknown folder gives an empty path, not the bare name.
    EXPECT_EQ(fileSpecPath(unknown), "");
}

TEST(FileSpec, ThePathIsCopiedOnlyWhenItFitsTheBuffer)
{
    FileSpecTables tables(true);
    FileSpec spec;
    const std::string path = "/srv/queue/job.pdf";
    ASSERT_EQ(makeFileSpec(path, &spec), 0);
    const struct {
        std::size_t size;
        const char* expected;
    } cases[] = {
        {path.size() + 1, "/srv/queue/job.pdf"},
        {path.size() + 20, "/srv/queue/job.pdf"},
        {path.size(), ""},
        {1, ""},
    };
    for (const auto& c : cases) {
        // The filler shows that a path that does not fit still gets a terminator written at the
        // front. The path has 18 characters, so 19 bytes hold it, while 18 give an empty string
        // and not a shortened path.
        std::string buffer(c.size, 'x');
        fileSpecToPath(spec, buffer.data(), c.size);
        EXPECT_STREQ(buffer.c_str(), c.expected) << c.size;
    }
    char untouched = 'x';
    // With size 0 not even the terminator may be written.
    fileSpecToPath(spec, &untouched, 0);
    EXPECT_EQ(untouched, 'x');
}

TEST(FileSpec, LongNamesAreCutAndTheServiceNumbersNoVolumes)
{
    FileSpecTables tables(false);
    EXPECT_FALSE(tables.hasVolumeTable());
    FileSpec spec;
    const std::string name(300, 'n');
    // Without a volume table the call still succeeds and numbers the folder; only the volume stays
    // 0.
    ASSERT_EQ(makeFileSpec("/var/lib/pelrano/" + name, &spec), 0);
    EXPECT_EQ(spec.volumeNumber, 0);
    EXPECT_STREQ(folderPathAt(spec.folderNumber), "/var/lib/pelrano/");
    // The 300 characters are cut to 255, the most that a one-byte length can count.
    EXPECT_EQ(nameOf(spec), name.substr(0, 255));
    EXPECT_EQ(tables.volumeCount(), 0);
}

TEST(FileSpec, WithoutTablesNothingIsNumbered)
{
    // Holds only if the tables of earlier tests are gone, as the instance is cleared when its
    // object is destroyed.
    ASSERT_EQ(FileSpecTables::instance(), nullptr);
    FileSpec spec;
    EXPECT_EQ(makeFileSpec("/home/ann/a.txt", &spec), kNoPathSeparator);
    std::int32_t folder = 7;
    EXPECT_EQ(folderNumberOf("/home/ann/a.txt", &folder), kNoPathSeparator);
    // On failure the output keeps its old value.
    EXPECT_EQ(folder, 7);
    EXPECT_EQ(folderPathAt(1), nullptr);
    {
        FileSpecTables tables(true);
        EXPECT_EQ(FileSpecTables::instance(), &tables);
    }
    EXPECT_EQ(FileSpecTables::instance(), nullptr);
}

} // namespace
} // namespace pelrano
