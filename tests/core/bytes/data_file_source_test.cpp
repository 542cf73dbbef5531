/*
 * Checks a byte source that keeps its content in a file with a memory cache in front of it.
 * Appends collect in the cache until a limit, and a read, flush or file-extent request writes them
 * out first, so many tests compare the file's size on disk with the length the source reports. A
 * start offset hides the front of the file, so positions given to the source count from that
 * offset. Other tests cover open modes, exclusive opens, sharing between copies, renaming, saving
 * and moving content between sources. Each test works in its own temporary folder, and sources on
 * the same file must be closed or scoped before the next one opens it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_source.h"
#include "core/bytes/unique_fd.h"
#include "core/support/data_test_support.h"
#include "support/thread_wait.h"

namespace pelrano {
namespace {

using test::bytesOf;
using test::expectAppError;
using test::fileSize;
using test::readWholeFile;
using test::writeWholeFile;

// Empties the calling thread's effective capabilities (the superuser's CAP_DAC_OVERRIDE among
// them), for the rest of the thread's life; the process's other threads keep theirs.
bool dropThreadCapabilities()
{
    // A process id of 0 means the calling thread. Version 3 of the interface splits each
    // capability set over two 32-bit words, hence the array.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // Only the effective sets are emptied. The permitted and inheritable sets go back as capget
    // read them, and a thread may always give up effective capabilities.
    for (__user_cap_data_struct& word : data)
        word.effective = 0;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Gives each test a fresh folder and turns short names into paths in it, as std::string for system
// calls and as UString for the sources.
class DataFileSourceTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return m_folder.file(name); }
    UString upath(const std::string& name) const { return m_folder.ufile(name); }
    // A file source holding `bytes`, all but the last `cached` of them written to its file.
    void spool(DataFileSource& file, const std::string& name, const std::string& bytes, std::size_t cached)
    {
        // Mode 1 creates the file or empties an existing one. The first flag removes the file once
        // its last holder lets go of it; the second opens it now instead of at first need.
        file.open(upath(name), 1, true, true);
        // With 20,000 bytes and 500 cached, the first append brings 19,500 bytes, past the 10,000
        // limit, and goes to the file; the last 500 wait in the cache. `cached` must not exceed
        // the size, since the subtraction is unsigned.
        const auto written = static_cast<std::int64_t>(bytes.size() - cached);
        file.append(bytes.data(), written);
        file.append(bytes.data() + written, static_cast<std::int64_t>(cached));
    }

    test::TempFolder m_folder;
};

// The limit counts cached and new bytes together and acts when it is reached, not passed: 9,999
// bytes stay in memory, and one more makes 10,000 and forces the write.
TEST_F(DataFileSourceTest, SmallAppendsAreCachedUntilTheLimit)
{
    DataFileSource s;
    s.open(upath("c.bin"), 1, false, false);
    const std::string first(9999, 'a');
    s.append(first.data(), 9999);
    EXPECT_FALSE(fileSize(path("c.bin")) > 0); // nothing written (the file need not exist yet)
    EXPECT_EQ(s.length(), 9999);
    s.append('b'); // reaching 10,000 writes the cached bytes first, then caches this one
    EXPECT_EQ(fileSize(path("c.bin")), 9999);
    EXPECT_EQ(s.length(), 10000);

    // One byte is still cached here, so the file grows to 9,999 + 1 + 10,000 = 20,000, with the
    // cached byte ahead of the new ones.
    const std::string big(10000, 'c');
    s.append(big.data(), 10000); // at the limit: the cache, then the bytes, straight to the file
    EXPECT_EQ(fileSize(path("c.bin")), 20000);
    EXPECT_EQ(readWholeFile(path("c.bin")), first + "b" + big);
}

// The content is the file from the start offset on, plus the cache: 100 - 30 + 5 = 75 bytes, while
// the file itself still has 100.
TEST_F(DataFileSourceTest, StartOffsetAndCacheMakeTheContent)
{
    const std::string bytes = test::randomBytes(100, 9);
    writeWholeFile(path("h.bin"), bytes);
    DataFileSource s;
    s.open(upath("h.bin"), 2, false, true);
    s.setStartOffset(30);
    s.append("12345");
    EXPECT_EQ(s.length(), 75);
    EXPECT_EQ(fileSize(path("h.bin")), 100);
    char head[3];
    s.read(head, 0, 3); // any read first writes the cache out
    EXPECT_EQ(fileSize(path("h.bin")), 105);
    EXPECT_EQ(std::string(head, 3), bytes.substr(30, 3));
    EXPECT_EQ(bytesOf(s), bytes.substr(30) + "12345");

    // Content position 73 is file position 30 + 73 = 103, so two bytes end exactly at the file's
    // end of 105. Three bytes would end at 76, past the length of 75, and are refused.
    s.write("XY", 73, 2);
    EXPECT_EQ(readWholeFile(path("h.bin")).substr(103), "XY");
    expectAppError([&] { s.write("XYZ", 73, 3); }, 114); // writing never grows the content
    expectAppError([&] { s.read(head, -1, 1); }, 114);

    expectAppError([&] { s.removeFromStart(76); }, 114);
    s.removeFromStart(5);
    EXPECT_EQ(s.getStartOffset(), 35);
    // Removing part of the content only moves the start offset, here from 30 to 35. Removing all
    // of it cuts the file itself to nothing.
    s.removeFromStart(s.length());
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(fileSize(path("h.bin")), 0);
}

// fileExtent names where the content lies in the open file, for a send straight from it: past a
// start offset, with cached bytes written out first; a source in memory names none.
TEST_F(DataFileSourceTest, FileExtentNamesTheBytesInTheOpenFile)
{
    // 20,000 bytes less the 100 removed leave 19,900. Asking for 19,890 from position 10 reaches
    // exactly the end and starts at file offset 100 + 10 = 110.
    const std::string bytes = test::randomBytes(20000, 4);
    DataFileSource spooled;
    spool(spooled, "e.bin", bytes, 500);
    spooled.removeFromStart(100);
    int fd = -1;
    std::int64_t at = -1;
    EXPECT_EQ(spooled.fileExtent(10, 19890, fd, at), 19890) << "the cached tail is written out and named too";
    EXPECT_EQ(at, 110);
    std::string read(19890, '\0');
    ASSERT_EQ(::pread(fd, read.data(), read.size(), at), static_cast<ssize_t>(read.size()));
    EXPECT_TRUE(read == bytes.substr(110));
    // An empty range at the very end is valid, while 19,000 + 901 goes one byte past 19,900 and
    // throws.
    EXPECT_EQ(spooled.fileExtent(19900, 0, fd, at), 0);
    expectAppError([&] { spooled.fileExtent(19000, 901, fd, at); }, 114);

    // A cache limit of -1 keeps all content in memory. The answer 0 for a range that isn't empty
    // tells the caller that no file can be named and the bytes must be read instead.
    DataFileSource memory;
    memory.setCacheLimit(-1);
    memory.append(bytes.data(), 100);
    EXPECT_EQ(memory.fileExtent(0, 100, fd, at), 0);
    DataBuffer buffer;
    buffer.appendBytes(bytes.data(), 100);
    EXPECT_EQ(buffer.fileExtent(0, 100, fd, at), 0);
}

// Shortening changes the reported length at once but leaves the file alone until a flush, so a
// later append can make the cut needless.
TEST_F(DataFileSourceTest, TruncationIsLazy)
{
    const std::string bytes = test::randomBytes(100, 4);
    writeWholeFile(path("t.bin"), bytes);
    {
        DataFileSource s;
        s.open(upath("t.bin"), 2, false, true);
        s.setLength(40);
        EXPECT_EQ(s.length(), 40);
        EXPECT_EQ(fileSize(path("t.bin")), 100);
        char out[20];
        // The file still holds bytes at 40, but they are no longer content. The check goes by the
        // shortened length, and that length can't be raised again by setLength.
        expectAppError([&] { s.read(out, 40, 20); }, 124, "Read overflow");
        expectAppError([&] { s.setLength(41); }, 105, "Trunc beyond file end");
        s.flush();
        EXPECT_EQ(fileSize(path("t.bin")), 40);
    }
    writeWholeFile(path("t.bin"), bytes);
    DataFileSource s;
    s.open(upath("t.bin"), 2, false, true);
    s.setLength(40);
    const std::string more(70, 'm');
    // With the limit at 50, the 70 bytes go straight to the file. They end at 40 + 70 = 110,
    // beyond the old end of 100; a cut to 40 carried out after that would destroy them.
    s.setCacheLimit(50);
    s.append(more.data(), 70); // reaches the old end: written at 40, the cut is dropped
    s.flush();
    EXPECT_EQ(readWholeFile(path("t.bin")), bytes.substr(0, 40) + more);
}

// Three bytes of content behind an offset of 4 make a file of 7 bytes: the hidden front is kept
// when the cut reaches the disk.
TEST_F(DataFileSourceTest, LengthsCountContentFromTheStartOffset)
{
    writeWholeFile(path("o.bin"), "0123456789");
    DataFileSource s;
    s.open(upath("o.bin"), 2, false, true);
    s.setStartOffset(4);
    s.setLength(3); // the content, not the file, gets 3 bytes
    EXPECT_EQ(s.length(), 3);
    EXPECT_EQ(bytesOf(s), "456");
    s.flush();
    EXPECT_EQ(readWholeFile(path("o.bin")), "0123456");
}

// Mode 0 only reads, mode 1 starts with an empty file, and mode 2 keeps what is there and allows
// writing. Each source sits in its own scope because a file held open refuses another open.
TEST_F(DataFileSourceTest, ModesDecideWhatAnOpenFinds)
{
    writeWholeFile(path("m.bin"), "existing");
    {
        DataFileSource keep;
        keep.open(upath("m.bin"), 2, false, true);
        EXPECT_EQ(bytesOf(keep), "existing");
    }
    {
        DataFileSource readOnly;
        readOnly.open(upath("m.bin"), 0, false, true);
        EXPECT_EQ(bytesOf(readOnly), "existing");
        // 20,000 bytes are more than the cache takes, so this append has to reach the file within
        // the call.
        expectAppError([&] { readOnly.append(std::string(20000, 'x').data(), 20000); }, 144,
                       "File not open for write access.append");
        expectAppError([&] { readOnly.setLength(2); }, 105, "File not writeable");
        expectAppError([&] { readOnly.clear(); }, 144, "File not open for write access.clear");
        expectAppError([&] { readOnly.write("x", 0, 1); }, 144, "File not open for write access.append");
    }
    DataFileSource fresh;
    fresh.open(upath("m.bin"), 1, false, true);
    EXPECT_EQ(fresh.length(), 0);
    EXPECT_EQ(fileSize(path("m.bin")), 0);
}

// The number at the end of the message is the errno: 20 is ENOTDIR, 21 is EISDIR and 2 is ENOENT.
TEST_F(DataFileSourceTest, OpenFailuresCarryTheSystemError)
{
    DataFileSource s;
    writeWholeFile(path("plain"), "x");
    expectAppError([&] { s.open(upath("plain/inside"), 1, false, true); }, 143,
                   "Error opening file for access:20");
    expectAppError([&] { s.open(UString(m_folder.path().c_str()), 2, false, true); }, 143,
                   "Error opening file for access:21"); // a folder is no file

    expectAppError([&] { s.open(upath("missing.bin"), 0, false, true); }, 143,
                   "Error opening file for access:2");

    DataFileSource lazy;
    lazy.open(upath("missing.bin"), 0, false, false); // not opened before it is needed
    // The deferred open happens here, so its failure comes out of length() rather than open(). A
    // source that was never given a path fails with a different code, 105.
    expectAppError([&] { lazy.length(); }, 143);
    expectAppError([&] { DataFileSource().getFile(); }, 105, "DataFileSource no file");
}

// A file that is missing when it is opened is tried again for a while: one another program
// makes meanwhile is opened. The file appears once the opener waits between its tries.
TEST_F(DataFileSourceTest, OpenTakesAFileMadeWhileItWaits)
{
    // The main thread needs the opener's thread id to watch its system calls; 0 means that the
    // opener has not started yet.
    std::atomic<int> openerId{0};
    std::string content;
    bool failed = false;
    std::thread opener([&] {
        openerId = static_cast<int>(::gettid());
        try {
            DataFileSource late;
            late.open(upath("late.bin"), 0, false, true);
            content = bytesOf(late);
        } catch (...) {
            // An exception that left the thread's function would end the whole process, so it is
            // recorded and checked after the join.
            failed = true;
        }
    });
    while (openerId == 0)
        std::this_thread::yield();
    // Seeing the opener asleep shows that it has already tried and found nothing. Writing the file
    // earlier could let the first try succeed, and the retry would go untested.
    const bool waiting = test::waitUntilBlockedIn(openerId, {SYS_nanosleep, SYS_clock_nanosleep});
    writeWholeFile(path("late.bin"), "made meanwhile");
    // The join comes before the assertion, because a failed ASSERT returns and destroying a thread
    // that is still joinable ends the process. It also makes `failed` and `content` ready to read
    // here.
    opener.join();
    ASSERT_TRUE(waiting) << "the open never waited to try again";
    EXPECT_FALSE(failed) << "the open gave up before the file came";
    EXPECT_EQ(content, "made meanwhile");
}

TEST_F(DataFileSourceTest, ReadOnlyFolderRefusesCreation)
{
    const std::string folder = path("ro");
    // Mode 0500 lets the owner list and enter the folder but not create in it, which gives errno
    // 13, EACCES.
    ASSERT_EQ(mkdir(folder.c_str(), 0500), 0);
    // On a thread without capabilities, so that the folder's permissions hold for the superuser
    // too (capabilities belong to a thread, the rest of the test keeps its own).
    std::thread unprivileged([&] {
        ASSERT_TRUE(dropThreadCapabilities()) << std::strerror(errno);
        DataFileSource s;
        expectAppError([&] { s.open(UString((folder + "/f").c_str()), 1, false, true); }, 143,
                       "Error opening file for access:13");
    });
    unprivileged.join();
}

// A second open fails even within one process. A DataFileSource reports this by throwing, a
// DataBuffer's load by answering false.
TEST_F(DataFileSourceTest, OpensAreExclusive)
{
    DataFileSource first;
    first.open(upath("x.bin"), 2, false, true);
    DataFileSource second;
    expectAppError([&] { second.open(upath("x.bin"), 2, false, true); }, 143);
    DataBuffer reader;
    EXPECT_FALSE(reader.loadFromFile(upath("x.bin")));
    first.closeFile();
    // The source whose open failed stays usable, and closing the first one is enough to free the
    // file.
    second.open(upath("x.bin"), 2, false, true);
    EXPECT_TRUE(second.hasFile());
}

TEST_F(DataFileSourceTest, AnotherProcessCannotOpenAFileHeldOpen)
{
    DataFileSource held;
    held.open(upath("held.bin"), 2, false, true);
    const auto childOpens = [this](fileio::Share share) {
        const pid_t child = fork();
        if (child == 0) {
            fileio::LockedFile file;
            // _exit skips the destructors and exit handlers the child inherited, among them the
            // one of the temporary folder, which the parent still uses.
            _exit(file.open(path("held.bin"), fileio::OpenRule::ReadExisting, share).ok() ? 0 : 1);
        }
        int status = 0;
        // Waiting also makes sure that the child, with its copies of the parent's descriptors, is
        // gone before the next check.
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_FALSE(childOpens(fileio::Share::Read));
    EXPECT_FALSE(childOpens(fileio::Share::None));
    held.closeFile();
    // This success shows that the refusals above came from the held file and not from a child that
    // could never open it.
    EXPECT_TRUE(childOpens(fileio::Share::Read));
}

TEST_F(DataFileSourceTest, AFileCutBehindItsBackFailsAtReading)
{
    writeWholeFile(path("cut.bin"), std::string(100, 'c'));
    DataFileSource s;
    s.open(upath("cut.bin"), 2, false, true);
    // The length of 100 is settled before the file is cut, so a read at 60 passes the range check
    // and fails only when the file has no bytes there. The message therefore differs from that of
    // a read past the content.
    ASSERT_EQ(s.length(), 100);
    ASSERT_EQ(truncate(path("cut.bin").c_str(), 50), 0);
    char out[10];
    expectAppError([&] { s.read(out, 60, 10); }, 124, "Error reading from file");
}

// What deleteFile does depends on the flag given at opening: a temporary file is removed, while
// one to be kept stays under its name with no content.
TEST_F(DataFileSourceTest, DeletingAndLettingGoOfFiles)
{
    {
        DataFileSource temp;
        temp.open(upath("tmp.bin"), 1, true, true);
        temp.append("abc");
        temp.deleteFile();
        EXPECT_FALSE(fileio::pathExists(path("tmp.bin")));
    }
    {
        DataFileSource kept;
        kept.open(upath("kept.bin"), 1, false, true);
        kept.append("abc");
        kept.deleteFile();
        EXPECT_EQ(fileSize(path("kept.bin")), 0);
    }
    auto first = std::make_unique<DataFileSource>();
    first->open(upath("shared.bin"), 1, true, true);
    first->append("shared bytes");
    // A copy shares the file instead of duplicating it. Letting go of the first holder leaves the
    // file in place, and only the last one removes it.
    auto second = std::make_unique<DataFileSource>(*first);
    EXPECT_TRUE(first->isFileShared());
    first.reset();
    EXPECT_TRUE(fileio::pathExists(path("shared.bin")));
    EXPECT_EQ(bytesOf(*second), "shared bytes");
    second.reset();
    EXPECT_FALSE(fileio::pathExists(path("shared.bin")));
}

TEST_F(DataFileSourceTest, ClosedFileIsEmptiedByClear)
{
    writeWholeFile(path("k.bin"), "old content");
    DataFileSource s;
    s.open(upath("k.bin"), 2, false, false);
    // The file has not been opened yet, and mode 2 would keep its old content. The clear must
    // still take effect, or "new" would land behind "old content".
    s.clear();
    EXPECT_EQ(s.length(), 0);
    s.append("new");
    s.flush();
    EXPECT_EQ(readWholeFile(path("k.bin")), "new");
}

TEST_F(DataFileSourceTest, SavingCopiesWholeFiles)
{
    DataFileSource s;
    s.open(upath("src.bin"), 1, false, true);
    s.append("0123456789abcdef");
    writeWholeFile(path("dst.bin"), "previous");
    ASSERT_TRUE(s.saveToFile(upath("dst.bin")));
    EXPECT_EQ(readWholeFile(path("dst.bin")), "0123456789abcdef");
    // Saving writes the content, not the whole file: the ten bytes before the offset are left out
    // of the copy.
    s.setStartOffset(10);
    ASSERT_TRUE(s.saveToFile(upath("tail.bin")));
    EXPECT_EQ(readWholeFile(path("tail.bin")), "abcdef");
    // The exact list of names also shows that saving leaves no helper file behind.
    EXPECT_EQ(m_folder.names(), (std::vector<std::string>{"dst.bin", "src.bin", "tail.bin"}));

    DataFileSource memory;
    memory.setCacheLimit(-1);
    memory.append("in memory");
    memory.removeFromStart(3);
    ASSERT_TRUE(memory.saveToFile(upath("mem.bin")));
    EXPECT_EQ(readWholeFile(path("mem.bin")), "memory");
}

TEST_F(DataFileSourceTest, AppendingAWholeFileSharesOrCopiesIt)
{
    writeWholeFile(path("in.bin"), "file content");
    DataFileSource input;
    input.open(upath("in.bin"), 0, false, true);

    DataFileSource direct;
    // With direct opening on, appending a whole file source to an empty one attaches to the same
    // file, which is why the input then reports it as shared.
    direct.setDirectOpen(true);
    direct.append(input);
    EXPECT_TRUE(input.isFileShared());
    EXPECT_EQ(bytesOf(direct), "file content");

    DataFileSource copy;
    copy.open(upath("copy.bin"), 1, false, true);
    copy.append(input);
    // The source was opened with mode 1 but now reports 2, the mode in which an open keeps the
    // content.
    EXPECT_EQ(copy.getFileMode(), 2);
    EXPECT_EQ(readWholeFile(path("copy.bin")), "file content");
    EXPECT_EQ(bytesOf(copy), "file content");

    DataFileSource part;
    part.open(upath("part.bin"), 1, false, true);
    // Four bytes from position 5 of "file content" are "cont".
    part.append(input, 5, 4);
    EXPECT_EQ(bytesOf(part), "cont");
}

// Ranges of 10,000 bytes and more go file to file (in the kernel): from a source viewed from
// a start offset and with bytes still in its cache, onto a file with cached bytes and a
// pending truncation, onto the same file, and through memory across file systems.
TEST_F(DataFileSourceTest, LargeRangesAreCopiedFileToFile)
{
    const std::string original = test::randomBytes(300000, 3);
    DataFileSource input;
    spool(input, "in.bin", original, 50000);
    // The view shares the input's file but starts 7 bytes in, so its position 1,000 is byte 1,007
    // of the original.
    DataFileSource view(input);
    view.removeFromStart(7);

    DataFileSource out;
    out.open(upath("out.bin"), 1, true, true);
    out.append("head-and-tail");
    out.setLength(4); // pending truncation: the range lands after "head"
    out.append(view, 1000, 200000);
    EXPECT_EQ(bytesOf(out), "head" + original.substr(1007, 200000));
    // A length of -1 means up to the end: the view has 299,993 bytes, so 9,993 are appended here.
    out.append(view, 290000, -1); // to the end, through the source's cache
    EXPECT_EQ(bytesOf(out), "head" + original.substr(1007, 200000) + original.substr(290007));

    // The same file as source and target.
    DataFileSource self(out);
    // Position 4 skips "head", so the copied bytes begin at byte 1,007 of the original, and they
    // must arrive at the end of the file they are read from.
    out.append(self, 4, 20000);
    EXPECT_EQ(bytesOf(out).substr(out.length() - 20000), original.substr(1007, 20000));

    expectAppError([&] { out.append(view, 290000, 20000); }, 114, nullptr);

    // /dev/shm is a file system in memory, usually another one than the temporary folder's. The
    // process id keeps runs at the same time from sharing a name.
    if (access("/dev/shm", W_OK) == 0) {
        const std::string other = "/dev/shm/pelrano-range-" + std::to_string(getpid());
        {
            DataFileSource far;
            far.open(UString(other.c_str()), 1, true, true);
            far.append(view, 3, 100000);
            EXPECT_EQ(bytesOf(far), original.substr(10, 100000));
        }
        EXPECT_FALSE(test::fileExists(other));
    }
}

// A range written to a descriptor lands at its offset whether the bytes come from a file (copied
// inside the kernel, the cache written out first) or from memory; a failed write answers false.
TEST_F(DataFileSourceTest, RangesAreWrittenToADescriptorAtTheirPlace)
{
    const std::string original = test::randomBytes(300000, 5);
    DataFileSource file;
    spool(file, "spool.bin", original, 20000);
    DataFileSource view(file);
    view.removeFromStart(11);
    DataBuffer memory;
    // The buffer holds the same bytes as the view, so one set of expectations serves both kinds of
    // source.
    memory.append(original.data() + 11, static_cast<std::int64_t>(original.size()) - 11);

    for (DataSource* source : {static_cast<DataSource*>(&view), static_cast<DataSource*>(&memory)}) {
        const std::string target = path("target.bin");
        UniqueFd fd(::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd.valid());
        ASSERT_TRUE(source->writeRangeAt(fd.get(), 500, 250000, 0).ok());
        // The second range holds 299,989 - 280,000 = 19,989 bytes and is placed at 250,000, right
        // behind the first.
        ASSERT_TRUE(source->writeRangeAt(fd.get(), 280000, 300000 - 11 - 280000, 250000).ok());
        EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0); // the file position does not move
        // Comparing inside EXPECT_TRUE keeps a failure from printing some 270,000 random bytes.
        EXPECT_TRUE(readWholeFile(target) == original.substr(511, 250000) + original.substr(280011));

        UniqueFd readOnly(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_FALSE(source->writeRangeAt(readOnly.get(), 0, 100000, 0).ok());
    }
}

TEST_F(DataFileSourceTest, RenamingMovesTheFileWithItsContent)
{
    DataFileSource s;
    s.open(upath("a.bin"), 1, false, true);
    s.append("moved");
    s.renameFile(upath("b.bin"));
    EXPECT_FALSE(fileio::pathExists(path("a.bin")));
    EXPECT_EQ(bytesOf(s), "moved");
    UString now;
    EXPECT_EQ(s.getPath(now).text(), upath("b.bin").text());

    writeWholeFile(path("taken.bin"), "other");
    // A refused rename throws but leaves the source attached to b.bin, so the append below still
    // reaches that file.
    expectAppError([&] { s.renameFile(upath("taken.bin")); }, 146, "Can not move file");
    EXPECT_EQ(readWholeFile(path("taken.bin")), "other"); // never overwritten
    EXPECT_EQ(readWholeFile(path("b.bin")), "moved");
    EXPECT_EQ(bytesOf(s), "moved"); // still usable where it was, content kept
    s.append("+");
    s.flush();
    EXPECT_EQ(readWholeFile(path("b.bin")), "moved+");
}

TEST_F(DataFileSourceTest, MemoryModeAndTakingOver)
{
    DataFileSource memory;
    memory.setCacheLimit(-1);
    memory.append(std::string(20000, 'x').data(), 20000);
    memory.append("tail");
    // 20,004 bytes less 19,998 leave "xxtail". Positions count from the new start, so byte 0 is
    // the first of the two remaining x.
    memory.removeFromStart(19998);
    EXPECT_EQ(memory.length(), 6);
    EXPECT_EQ(memory.byteAt(0), 'x');
    memory.setByteAt('Y', 0);
    EXPECT_EQ(bytesOf(memory), "Yxtail");

    DataFileSource owner;
    owner.open(upath("own.bin"), 1, false, true);
    owner.append("owned");
    DataFileSource taker;
    // Taking over moves the file rather than sharing it: the previous owner ends with no file and
    // no content.
    taker.takeFrom(owner);
    EXPECT_FALSE(owner.hasFile());
    EXPECT_EQ(owner.length(), 0);
    EXPECT_EQ(bytesOf(taker), "owned");

    DataBuffer buffer;
    buffer.append("plain");
    taker.takeFrom(buffer);
    EXPECT_EQ(bytesOf(taker), "plain");
    EXPECT_EQ(buffer.length(), 0);
}

TEST_F(DataFileSourceTest, MemoryContentMovesWithoutCopying)
{
    // Out to a buffer, the start offset cut off, the source left empty.
    DataFileSource source;
    source.setCacheLimit(1000);
    source.append("skip:content");
    source.removeFromStart(5);
    DataBuffer out;
    ASSERT_TRUE(source.moveMemoryTo(out));
    EXPECT_EQ(bytesOf(out), "content");
    EXPECT_EQ(source.length(), 0);

    // Back in: a buffer's block becomes the cache when it stays under the limit.
    const std::uint8_t* block = out.data();
    // The block's address is noted before the move and compared after moving back out; the same
    // address shows that no bytes were copied either way.
    source.takeFrom(out);
    EXPECT_EQ(bytesOf(source), "content");
    EXPECT_EQ(out.length(), 0);
    DataBuffer again;
    ASSERT_TRUE(source.moveMemoryTo(again));
    EXPECT_EQ(again.data(), block);

    // With a file nothing moves out, and a buffer taken in is copied into the file's content.
    DataFileSource spooled;
    spool(spooled, "moved.bin", "on disk", 2);
    DataBuffer none;
    none.append("kept");
    // The refusal must leave both sides as they were, so the target keeps "kept" and the source
    // its content.
    EXPECT_FALSE(spooled.moveMemoryTo(none));
    EXPECT_EQ(bytesOf(none), "kept");
    EXPECT_EQ(bytesOf(spooled), "on disk");
    spooled.takeFrom(none);
    EXPECT_TRUE(spooled.hasFile());
    EXPECT_EQ(bytesOf(spooled), "kept");
    EXPECT_EQ(none.length(), 0);
}

TEST_F(DataFileSourceTest, RoomBehindTheContentTakesBytesInPlace)
{
    DataFileSource source;
    source.setCacheLimit(50);
    source.reserveCache(100);
    source.append("ab");
    std::int64_t room = 0;
    std::uint8_t* at = source.memoryRoom(room);
    ASSERT_NE(at, nullptr);
    // The content has to stay below the limit of 50, so 2 bytes leave room for 47, although 100
    // were reserved.
    EXPECT_EQ(room, 50 - 1 - 2) << "the room stops short of the cache limit";
    std::memcpy(at, "cd", 2);
    // Bytes written into the room become content only with this call, which extends the length by
    // the given count.
    source.appendInPlace(2);
    EXPECT_EQ(bytesOf(source), "abcd");
    source.appendInPlace(0);
    // `room` is still 47, but the content has grown to 4 bytes and only 45 more fit. The call
    // throws and changes nothing.
    expectAppError([&] { source.appendInPlace(room); }, 114);
    expectAppError([&] { source.appendInPlace(-1); }, 114);
    EXPECT_EQ(bytesOf(source), "abcd");

    DataFileSource fresh;
    EXPECT_EQ(fresh.memoryRoom(room), nullptr);
    EXPECT_EQ(room, 0);
    DataFileSource spooled;
    spool(spooled, "room.bin", "spooled", 3);
    // Once a file is attached there is no room to write into directly, and claiming bytes in place
    // is refused.
    EXPECT_EQ(spooled.memoryRoom(room), nullptr);
    expectAppError([&] { spooled.appendInPlace(1); }, 114);
}

TEST_F(DataFileSourceTest, LoadingAttachesOrCopies)
{
    writeWholeFile(path("l.bin"), "loaded");
    DataFileSource direct;
    direct.setDirectOpen(true);
    EXPECT_TRUE(direct.loadFromFile(upath("l.bin")));
    EXPECT_EQ(direct.getFileMode(), 0);
    EXPECT_EQ(bytesOf(direct), "loaded");
    // Opens are exclusive, yet loading the file that this source already holds succeeds.
    EXPECT_TRUE(direct.loadFromFile(upath("l.bin"))); // already this file
    direct.closeFile();

    DataFileSource copied;
    copied.open(upath("c.bin"), 1, false, true);
    EXPECT_TRUE(copied.loadFromFile(upath("l.bin")));
    EXPECT_EQ(bytesOf(copied), "loaded");
}

} // namespace
} // namespace pelrano
