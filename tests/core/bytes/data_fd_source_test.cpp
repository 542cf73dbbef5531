// A view of an open file: reads by offset, narrows when cut, joins a collection by reference and
// is written into another file from its own.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>

#include "core/bytes/data_collection.h"
#include "core/bytes/data_fd_source.h"
#include "core/errors/c_exception.h"
#include "core/text/ustring.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

TEST(DataFdSourceTest, ReadsNarrowsAndJoinsACollectionByReference)
{
    test::TempFolder folder;
    test::writeWholeFile(folder.file("f"), "0123456789");
    UniqueFd fd(::open(folder.file("f").c_str(), O_RDONLY | O_CLOEXEC));
    DataFdSource view(std::move(fd), 10);
    char bytes[4] = {};
    view.read(bytes, 3, 4);
    EXPECT_EQ(std::string(bytes, 4), "3456");
    EXPECT_THROW(view.read(bytes, 8, 4), CException);
    EXPECT_THROW(view.appendBytes("x", 1), CException);

    int named = -1;
    std::int64_t at = -1;
    EXPECT_EQ(view.fileExtent(2, 8, named, at), 8);
    EXPECT_EQ(at, 2);
    EXPECT_THROW(view.fileExtent(2, 9, named, at), CException);

    DataCollection out;
    out.appendBytes("<", 1);
    out.appendSource(view);
    view.removeFromStart(5);
    EXPECT_EQ(view.fileExtent(1, 3, named, at), 3);
    EXPECT_EQ(at, 6) << "a cut view names its remaining bytes";
    view.read(bytes, 0, 2);
    EXPECT_EQ(std::string(bytes, 2), "56");
    EXPECT_EQ(out.getParts().count(), 2);
    EXPECT_EQ(out.length(), 11);
    out.removeFromStart(4);
    char rest[7] = {};
    out.read(rest, 0, 7);
    EXPECT_EQ(std::string(rest, 7), "3456789");
}

// A narrowed view inside a collection is written into the new file from its own file, and keeps
// the bytes it was opened on after that file is replaced under its name.
TEST(DataFdSourceTest, WritesItsRangeIntoAFileAfterItsFileWasReplaced)
{
    test::TempFolder folder;
    const std::string path = folder.file("f");
    test::writeWholeFile(path, "head|body bytes");
    DataFdSource view(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), 15);
    view.removeFromStart(5);
    test::writeWholeFile(folder.file("g"), "replaced");
    ASSERT_EQ(std::rename(folder.file("g").c_str(), path.c_str()), 0);

    DataCollection out;
    out.appendBytes("longer head|", 12);
    out.appendSource(view);
    ASSERT_TRUE(out.saveToFileSafely(UString(path.c_str()), true));
    EXPECT_EQ(test::readWholeFile(path), "longer head|body bytes");

    char byte = 0;
    const int to = ::open(folder.file("h").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(to, 0);
    UniqueFd closer(to);
    EXPECT_THROW(static_cast<void>(view.copyRangeTo(5, 6, to, 0)), CException);
    EXPECT_TRUE(view.copyRangeTo(0, 0, to, 0));
    view.read(&byte, 9, 1);
    EXPECT_EQ(byte, 's');
}

} // namespace
} // namespace pelrano
