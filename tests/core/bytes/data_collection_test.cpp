/*
 * Tests DataCollection, which presents a row of memory, file and dummy parts as one run of bytes.
 * Appending decides the kind of part: memory joins a preceding memory part, an open file is
 * shared, and a dummy stands as a part of its own. The tests then read, write, cut, search, save
 * and inflate across the part boundaries, and compare the result with the same bytes held in a
 * plain string. The fixture supplies a temporary folder and a file source, and many tests start
 * from its three-part layout. A final test covers DataSourceDummy alone, which others here use to
 * keep memory parts separate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/bytes/data_file_source.h"
#include "core/bytes/data_source_dummy.h"
#include "core/support/data_test_support.h"

namespace pelrano {
namespace {

using test::bytesOf;
using test::expectAppError;

class DataCollectionTest : public ::testing::Test {
protected:
    // memory "head-" | file "FILEBYTES" | memory "-tail"
    void buildThreeParts(DataCollection& c)
    {
        // The layout is 5 + 9 + 5 = 19 bytes: memory at 0 to 4, the file at 5 to 13, memory at 14
        // to 18. The offsets in the tests rely on it.
        test::writeWholeFile(m_folder.file("f.bin"), "FILEBYTES");
        m_file.open(m_folder.ufile("f.bin"), 2, false, true);
        c.append("head-");
        c.append(m_file);
        c.append("-tail");
    }

    // Declared before m_file so that it is destroyed after it: the source is gone before the
    // folder its file lies in.
    test::TempFolder m_folder;
    DataFileSource m_file;
};

TEST_F(DataCollectionTest, EmptyCollection)
{
    DataCollection c;
    EXPECT_EQ(c.length(), 0);
    char byte = 0;
    // Reading nothing at position 0 is valid even without parts; one byte is already too many.
    c.read(&byte, 0, 0);
    expectAppError([&] { c.read(&byte, 0, 1); }, 114);
    expectAppError([&] { c.getPart(0); }, 100);
}

TEST_F(DataCollectionTest, PartsFollowTheKindOfWhatIsAppended)
{
    DataCollection c;
    buildThreeParts(c);
    ASSERT_EQ(c.partCount(), 3);
    EXPECT_NE(dynamic_cast<DataBuffer*>(&c.getPart(0)), nullptr);
    EXPECT_NE(dynamic_cast<DataFileSource*>(&c.getPart(1)), nullptr);
    EXPECT_TRUE(m_file.isFileShared()); // the part shares the file, nothing was copied
    // This and `more` join the last memory part, so the count stays at 3.
    c.append('!');
    DataBuffer more;
    more.append("+more");
    c.append(more);
    EXPECT_EQ(c.partCount(), 3);
    EXPECT_EQ(bytesOf(c), "head-FILEBYTES-tail!+more");

    DataCollection outer;
    outer.append("<");
    outer.append(c); // memory parts join the last memory part, file parts share the file
    // "<" and "head-" share the first part, hence 3 parts and not 4.
    EXPECT_EQ(outer.partCount(), 3);
    EXPECT_EQ(bytesOf(outer), "<head-FILEBYTES-tail!+more");

    DataSourceDummy dummy(4);
    outer.append(dummy);
    outer.append(">");
    // The dummy is a part of its own and not memory that ">" could join, which makes five.
    EXPECT_EQ(outer.partCount(), 5);
    // The explicit length keeps the string from ending at the first zero: 26 + 4 + 1 = 31.
    EXPECT_EQ(bytesOf(outer), std::string("<head-FILEBYTES-tail!+more\0\0\0\0>", 31));
}

TEST_F(DataCollectionTest, ReadsAndWritesSpanParts)
{
    DataCollection c;
    buildThreeParts(c);
    char out[9];
    c.read(out, 3, 9);
    EXPECT_EQ(std::string(out, 9), "d-FILEBYT");
    // Covers positions 2 to 15: three bytes go to the first part, nine to the file and two to the
    // last.
    c.write("0123456789abcd", 2, 14);
    EXPECT_EQ(bytesOf(c), "he0123456789abcdail");
    // Written bytes may still sit in the source's cache, so they are flushed before the file is
    // read directly.
    m_file.flush();
    EXPECT_EQ(test::readWholeFile(m_folder.file("f.bin")), "3456789ab");
    // 17 + 3 passes the length of 19, but the error comes only after "xy" has been written.
    expectAppError([&] { c.write("xyz", 17, 3); }, 114);
    EXPECT_EQ(bytesOf(c), "he0123456789abcdaxy"); // what fitted was written
    expectAppError([&] { c.read(out, 15, 5); }, 114);
}

TEST_F(DataCollectionTest, RemovingFromTheStart)
{
    DataCollection c;
    buildThreeParts(c);
    c.removeFromStart(5); // exactly the first part
    ASSERT_EQ(c.partCount(), 2);
    // The emptied first part is gone and the file part has moved up with its start untouched.
    EXPECT_EQ(dynamic_cast<DataFileSource&>(c.getPart(0)).getStartOffset(), 0);
    c.removeFromStart(3);
    EXPECT_EQ(bytesOf(c), "EBYTES-tail");
    // Takes the six bytes left of the file part and two of "-tail".
    c.removeFromStart(8);
    EXPECT_EQ(c.partCount(), 1);
    EXPECT_EQ(bytesOf(c), "ail");
    // Removing more than the three bytes left empties the collection without an error.
    c.removeFromStart(10);
    EXPECT_EQ(c.partCount(), 0);
    EXPECT_EQ(c.length(), 0);
    EXPECT_EQ(test::readWholeFile(m_folder.file("f.bin")), "FILEBYTES"); // the file is only viewed
}

TEST_F(DataCollectionTest, CuttingToALength)
{
    DataCollection c;
    buildThreeParts(c);
    // The present length is accepted and changes nothing; the method only cuts, so 20 is refused.
    c.setLength(19);
    EXPECT_EQ(c.partCount(), 3);
    expectAppError([&] { c.setLength(20); }, 114);
    expectAppError([&] { c.setLength(-1); }, 114);
    c.setLength(8); // inside the second part: cut it, drop the third
    EXPECT_EQ(c.partCount(), 2);
    EXPECT_EQ(bytesOf(c), "head-FIL");
    c.setLength(5); // the boundary: only the first part stays
    EXPECT_EQ(c.partCount(), 1);
    EXPECT_EQ(bytesOf(c), "head-");
}

TEST_F(DataCollectionTest, OneFilePartSavesAsAFileCopy)
{
    DataCollection c;
    test::writeWholeFile(m_folder.file("f.bin"), "FILEBYTES");
    m_file.open(m_folder.ufile("f.bin"), 0, false, true);
    c.append(m_file);
    ASSERT_NE(c.getFileSource(), nullptr);
    ASSERT_TRUE(c.saveToFile(m_folder.ufile("copy.bin")));
    EXPECT_EQ(test::readWholeFile(m_folder.file("copy.bin")), "FILEBYTES");
    c.append("+");
    // A second part means that no single file stands for the contents any more.
    EXPECT_EQ(c.getFileSource(), nullptr);
    ASSERT_TRUE(c.saveToFile(m_folder.ufile("all.bin")));
    EXPECT_EQ(test::readWholeFile(m_folder.file("all.bin")), "FILEBYTES+");
    // The match begins in the file part and ends in the memory part, so it has to be found across
    // the boundary.
    EXPECT_EQ(c.offset("BYTES+", 0, -1), 4); // the generic operations work across parts
}

// The safe save writes file parts straight from their files: the result is the run's bytes,
// whatever was consumed from the front, wherever a file part starts in its file, and with bytes
// a file source had cached when it was appended.
TEST_F(DataCollectionTest, SafeSaveWritesEachPartInPlace)
{
    // `consumed` is taken from the front after appending: 7 removes "head-" and "FI", which leaves
    // a file part starting at "LEBYTES". `cached` is appended to the source before the collection
    // sees it.
    struct Case {
        const char* name;
        std::int64_t consumed;
        std::int64_t fileStart;
        const char* cached;
        const char* expected;
    } const cases[] = {
        {"whole parts", 0, 0, "", "head-FILEBYTES-tail"},
        {"front consumed into the file part", 7, 0, "", "LEBYTES-tail"},
        {"file part from an offset", 0, 4, "", "head-BYTES-tail"},
        {"a file source that had cached bytes", 2, 0, "+CACHED", "ad-FILEBYTES+CACHED-tail"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        test::writeWholeFile(m_folder.file("f.bin"), "FILEBYTES");
        DataFileSource file;
        file.open(m_folder.ufile("f.bin"), 2, false, true);
        file.appendBytes(k.cached, static_cast<std::int64_t>(std::string(k.cached).size()));
        // A share from an offset makes the source write its cache out: only without one does
        // the cache stay.
        std::unique_ptr<DataFileSource> from;
        if (k.fileStart != 0) {
            // The copy shares the file but has a start offset of its own, so `file` itself is not
            // shifted.
            from = std::make_unique<DataFileSource>(file);
            from->setStartOffset(k.fileStart);
        }
        DataCollection c;
        c.append("head-");
        c.append(from ? *from : file);
        c.append("-tail");
        c.removeFromStart(k.consumed);
        ASSERT_TRUE(c.saveToFileSafely(m_folder.ufile("saved.bin"), true, 0600));
        EXPECT_EQ(test::readWholeFile(m_folder.file("saved.bin")), k.expected);
        EXPECT_EQ(bytesOf(c), k.expected) << "the collection reads as before";
    }
}

TEST_F(DataCollectionTest, RandomSplitsReadAsOneRun)
{
    // The same bytes cut at random places into memory parts (kept apart by empty dummies) and
    // file parts viewing a file from a start offset.
    const std::string bytes = test::randomBytes(60000, 17);
    // Fixed seeds give the same cuts and slices in each run, so a failure can be repeated.
    std::mt19937 generator(5);
    DataCollection c;
    DataSourceDummy separator(0);
    int files = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = std::min<std::size_t>(bytes.size() - at, 1 + generator() % 3000);
        if (generator() % 2 == 0) {
            const std::string name = "part" + std::to_string(files++);
            // The four bytes in front lie outside the view set below; if a start offset were
            // ignored, "skip" would turn up in the result.
            test::writeWholeFile(m_folder.file(name), "skip" + bytes.substr(at, n));
            DataFileSource view;
            view.open(m_folder.ufile(name), 0, false, true);
            view.setStartOffset(4);
            // `view` ends with this block, so the part must keep the file usable through its own
            // share.
            c.append(view);
        } else {
            c.append(bytes.data() + at, static_cast<std::int64_t>(n));
            // Without the empty dummy, neighbouring pieces of memory would merge into one part and
            // leave fewer boundaries to cross.
            c.append(separator);
        }
        at += n;
    }
    ASSERT_GT(c.partCount(), 20);
    ASSERT_EQ(c.length(), static_cast<std::int64_t>(bytes.size()));
    std::string oneByOne;
    for (std::int64_t i = 0; i < c.length(); ++i)
        oneByOne += static_cast<char>(c.byteAt(i));
    EXPECT_EQ(oneByOne, bytes);
    for (int round = 0; round < 200; ++round) {
        const std::int64_t from = generator() % 60000;
        // Ranges from an empty slice to one that runs exactly to the end.
        const std::int64_t n = generator() % (60000 - from + 1);
        std::string slice(static_cast<std::size_t>(n), '\0');
        c.read(slice.data(), from, n);
        ASSERT_EQ(slice, bytes.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(n))) << round;
        const std::string needle =
            bytes.substr(static_cast<std::size_t>(from), std::min<std::size_t>(6, bytes.size() - from));
        // The needle was taken at `from`, but the same bytes may also occur earlier, so the first
        // hit need not be `from` itself.
        ASSERT_LE(c.offset(needle.data(), static_cast<std::int64_t>(needle.size()), 0, nullptr, -1), from);
    }
    c.removeFromStart(12345);
    EXPECT_EQ(bytesOf(c), bytes.substr(12345));
}

TEST_F(DataCollectionTest, CompressedDataSplitAcrossPartsInflates)
{
    const std::string original = test::randomBytes(120000, 23) + std::string(50000, 'z');
    DataBuffer in;
    in.append(original.data(), static_cast<std::int64_t>(original.size()));
    DataBuffer packed;
    in.zipTo(packed);
    std::mt19937 generator(3);
    DataCollection split;
    DataSourceDummy separator(0);
    for (std::int64_t at = 0; at < packed.length();) {
        // Pieces of at most 700 bytes spread the compressed stream over many parts.
        const std::int64_t n = std::min<std::int64_t>(packed.length() - at, 1 + generator() % 700);
        split.append(packed.pointerAt(at), n);
        split.append(separator);
        at += n;
    }
    DataBuffer out;
    // Inflating has to carry its state from part to part, since a cut can fall anywhere in the
    // stream.
    out.unzipFrom(split, false);
    EXPECT_EQ(bytesOf(out), original);
}

TEST_F(DataCollectionTest, SourcesWithoutAFileAreCopied)
{
    DataFileSource memory;
    memory.setCacheLimit(-1);
    memory.append("in memory");
    DataFileSource noFile;
    noFile.append("cached only");
    DataCollection c;
    c.append(memory);
    c.append(noFile);
    // Neither source has a file to share, so their bytes are copied into memory, where the second
    // joins the first.
    EXPECT_EQ(c.partCount(), 1);
    EXPECT_EQ(bytesOf(c), "in memorycached only");
}

TEST(DataSourceDummyTest, ZerosOfAGivenLength)
{
    DataSourceDummy dummy(6);
    DataSourceDummy copy(dummy);
    EXPECT_EQ(copy.length(), 6);
    char out[4] = {'x', 'x', 'x', 'x'};
    // Position 100 lies far beyond the length of 6: a dummy answers zeros without checking the
    // range.
    copy.read(out, 100, 4);
    EXPECT_EQ(std::string(out, 4), std::string(4, '\0'));
    // Written bytes are discarded, so the copy still equals the untouched dummy.
    copy.write("abc", 0, 3);
    EXPECT_TRUE(copy.isEqual(dummy));
    expectAppError([&] { copy.append("x"); }, 105, "Can't append");
    copy.removeFromStart(2);
    EXPECT_EQ(copy.length(), 4);
    // Unlike read, removal respects the length: 6 - 2 leaves 4, and 5 is refused. setSize below
    // may then grow it freely.
    expectAppError([&] { copy.removeFromStart(5); }, 114);
    copy.setSize(10);
    EXPECT_EQ(copy.length(), 10);
    copy.clear();
    EXPECT_TRUE(copy.isEmpty());
}

} // namespace
} // namespace pelrano
