// A view of an open file: reads by offset, narrows when cut, joins a collection by reference.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "core/bytes/data_collection.h"
#include "core/bytes/data_fd_source.h"
#include "core/errors/c_exception.h"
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

    DataCollection out;
    out.appendBytes("<", 1);
    out.appendSource(view);
    view.removeFromStart(5);
    view.read(bytes, 0, 2);
    EXPECT_EQ(std::string(bytes, 2), "56");
    EXPECT_EQ(out.getParts().count(), 2);
    EXPECT_EQ(out.length(), 11);
    out.removeFromStart(4);
    char rest[7] = {};
    out.read(rest, 0, 7);
    EXPECT_EQ(std::string(rest, 7), "3456789");
}

} // namespace
} // namespace pelrano
