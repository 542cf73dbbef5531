// A source's range sent into a file: the runs that lie in files become copies with descriptors of
// their own (run later, after the source and its file are gone), the rest is written at once;
// where the kernel will not copy between the two files, the copy goes through memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/bytes/data_collection.h"
#include "core/bytes/data_fd_source.h"
#include "core/bytes/data_file_io.h"
#include "core/bytes/file_range_copy.h"
#include "core/bytes/unique_fd.h"
#include "core/errors/c_exception.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

std::string contentOf(int fd)
{
    std::string bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    const SystemValue<std::int64_t> read =
        fileio::readAt(fd, bytes.data(), static_cast<std::int64_t>(bytes.size()), 0);
    EXPECT_TRUE(read.ok());
    EXPECT_EQ(read.value(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

TEST(FileRangeCopyTest, FileRunsAreCopiedLaterFromTheirOwnDescriptorsTheRestAtOnce)
{
    test::TempFolder folder;
    const std::string source = folder.file("source");
    test::writeWholeFile(source, "0123456789abcdefghij");
    auto view = std::make_unique<DataFdSource>(UniqueFd(::open(source.c_str(), O_RDONLY | O_CLOEXEC)), 20);
    view->removeFromStart(2);
    DataCollection collection;
    collection.appendBytes("<<head>", 7);
    collection.appendSource(*view);
    collection.appendBytes("<tail>", 6);
    collection.removeFromStart(2);
    // head> 23456789abcdefghij <tail>
    UniqueFd out(::open(folder.file("out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));

    std::vector<FileRangeCopy> copies;
    ASSERT_TRUE(planSourceCopy(collection, 3, 25, out.get(), 4, copies).ok());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].fromOffset, 2);
    EXPECT_EQ(copies[0].toOffset, 6);
    EXPECT_EQ(copies[0].count, 18);
    EXPECT_EQ(contentOf(out.get()), std::string("\0\0\0\0d>", 6) + std::string(18, '\0') + "<tail")
        << "the bytes in memory are written at once, the file's left for the copy";

    // The source, its descriptor and its file are gone before the copy runs.
    collection.clear();
    view.reset();
    ASSERT_EQ(::unlink(source.c_str()), 0);
    ASSERT_TRUE(runFileRangeCopies(copies, out.get()).ok());
    EXPECT_EQ(contentOf(out.get()), std::string("\0\0\0\0d>", 6) + "23456789abcdefghij<tail");

    EXPECT_THROW(static_cast<void>(planSourceCopy(collection, 0, 1, out.get(), 0, copies)), CException)
        << "a range outside the content";
}

// A memory file lies on a file system of its own: copy_file_range refuses to copy from it into a
// file of the test's folder (EXDEV), and the copy goes through memory instead.
TEST(FileRangeCopyTest, ThroughMemoryWhereTheKernelRefusesThePair)
{
    test::TempFolder folder;
    UniqueFd memory(::memfd_create("photo", MFD_CLOEXEC));
    ASSERT_TRUE(memory.valid());
    std::string bytes(3 * 1024 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919) >> 3);
    ASSERT_TRUE(fileio::writeAt(memory.get(), bytes.data(), static_cast<std::int64_t>(bytes.size()), 0).ok());
    UniqueFd out(::open(folder.file("out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    loff_t from = 0;
    loff_t to = 0;
    const ssize_t direct = ::copy_file_range(memory.get(), &from, out.get(), &to, 10, 0);
    const int refusal = errno;
    EXPECT_EQ(direct, -1) << "the kernel copies between these files: the case shows nothing here";
    EXPECT_TRUE(refusal == EXDEV || refusal == EINVAL || refusal == EOPNOTSUPP) << refusal;

    DataFdSource view(std::move(memory), static_cast<std::int64_t>(bytes.size()));
    std::vector<FileRangeCopy> copies;
    ASSERT_TRUE(
        planSourceCopy(view, 1, static_cast<std::int64_t>(bytes.size()) - 1, out.get(), 3, copies).ok());
    ASSERT_TRUE(runFileRangeCopies(copies, out.get()).ok());
    EXPECT_EQ(contentOf(out.get()), std::string(3, '\0') + bytes.substr(1));

    // A source file that ends before its copy does: EIO, not a short file taken as whole.
    copies[0].count += 10;
    EXPECT_EQ(runFileRangeCopies(copies, out.get()).error(), EIO);
}

} // namespace
} // namespace pelrano
