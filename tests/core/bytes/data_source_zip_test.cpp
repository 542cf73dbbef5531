/*
 * Round-trips data through zlib and gzip compression, in memory with `DataBuffer` and on disk with
 * `DataFileSource`. Compressed data is also exchanged with the `gzip` command, so that the code is
 * not checked only against itself. The remaining tests feed it empty, damaged, cut and oversized
 * input and expect error 145 with an exact message. In memory, a flag tells `unzipFrom` whether to
 * expect gzip (true) or zlib (false); the form that takes a file source has no such flag.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_source.h"
#include "core/support/data_test_support.h"

namespace pelrano {
namespace {

using test::bufferOf;
using test::bytesOf;
using test::expectAppError;
using test::randomBytes;

// Gives the zlib form of the bytes; `farRepeats` and `randomBytes` supply most of the larger
// inputs.
std::string zipped(const std::string& bytes)
{
    DataBuffer in = bufferOf(bytes);
    DataBuffer out;
    in.zipTo(out);
    return bytesOf(out);
}

// Data whose matches lie 30,000 bytes back: beyond 16 KB, inside the 32 KB window, and
// crossing every 100,000-byte output chunk boundary.
std::string farRepeats()
{
    // Random bytes hardly compress by themselves, so nearly all the gain must come from matches
    // one whole block back. Twelve blocks make 360,000 bytes.
    const std::string block = randomBytes(30000, 11);
    std::string bytes;
    for (int i = 0; i < 12; ++i)
        bytes += block;
    return bytes;
}

// True only if the command exits with 0. The tests that use it need `gzip` on the path.
bool runShellLine(const std::string& command)
{
    return std::system(command.c_str()) == 0; // NOLINT(cert-env33-c): test tool with fixed arguments
}

class ZipTest : public ::testing::Test {
protected:
    test::TempFolder m_folder;
};

TEST_F(ZipTest, RoundTripsInMemory)
{
    // Covers short repeats, data that does not compress, far matches and a single zero byte.
    for (const std::string& original : {std::string("hello hello hello hello"), randomBytes(300000, 2),
                                        farRepeats(), std::string(1, '\0')}) {
        DataBuffer in = bufferOf(original);
        DataBuffer packed;
        packed.append("prefix"); // the target is appended to, never cleared
        in.zipTo(packed);
        // Takes off the six bytes of "prefix", as the stream has to start at the first byte for
        // inflating.
        packed.removeFromStart(6);
        // In the zlib header, the low digit 8 stands for deflate and the 7 for a 32 KB window.
        EXPECT_EQ(packed.byteAt(0), 0x78); // a zlib stream
        DataBuffer out;
        out.unzipFrom(packed, false);
        EXPECT_EQ(bytesOf(out), original);
    }
}

TEST_F(ZipTest, EmptyInputGivesNothing)
{
    DataBuffer empty, out;
    // Not even a header is written, and reading nothing back is no error, unlike the cut streams
    // in the damage test.
    empty.zipTo(out);
    EXPECT_EQ(out.length(), 0);
    out.unzipFrom(empty, false);
    out.unzipFrom(empty, true);
    EXPECT_EQ(out.length(), 0);
}

TEST_F(ZipTest, DecodesDataOfAStandardGzipCompressor)
{
    const std::string original = farRepeats();
    test::writeWholeFile(m_folder.file("plain"), original);
    // `-k` keeps the input file, and the result is written beside it as "plain.gz".
    ASSERT_TRUE(runShellLine("gzip -9 -k '" + m_folder.file("plain") + "'"));
    DataBuffer packed;
    ASSERT_TRUE(packed.loadFromFile(m_folder.ufile("plain.gz")));
    DataBuffer out;
    out.unzipFrom(packed, true);
    EXPECT_EQ(bytesOf(out), original);
    expectAppError([&] { out.unzipFrom(packed, false); }, 145, "Error in unzip inflate"); // not a zlib stream
}

TEST_F(ZipTest, DamagedInputIsAClearError)
{
    const std::string original = randomBytes(250000, 3);
    const std::string packed = zipped(original);
    // The second row lacks only the final checksum byte, and the third has half of the two-byte
    // header. In the fourth, 78 DA is a valid header (0x78DA = 30,938 = 31 * 998), but the block
    // type bits in FF are 11, which deflate reserves.
    const struct {
        std::string input;
        const char* message;
    } cases[] = {
        {packed.substr(0, packed.size() / 2), "Error in unzip: compressed data ends early"},
        {packed.substr(0, packed.size() - 1), "Error in unzip: compressed data ends early"},
        {packed.substr(0, 1), "Error in unzip: compressed data ends early"},
        {std::string("\x78\xDA\xFF\xFF\xFF\xFF", 6), "Error in unzip inflate"},
        {"not compressed at all", "Error in unzip inflate"},
    };
    for (const auto& c : cases) {
        DataBuffer in = bufferOf(c.input);
        DataBuffer out;
        expectAppError([&] { out.unzipFrom(in, false); }, 145, c.message);
        // Whatever was decoded before the damage is kept, and it is the true start.
        EXPECT_EQ(bytesOf(out), original.substr(0, static_cast<std::size_t>(out.length())));
    }
    DataBuffer withTrailer = bufferOf(packed + "trailing bytes");
    DataBuffer out;
    out.unzipFrom(withTrailer, false); // bytes after the end of the stream are ignored
    EXPECT_EQ(bytesOf(out), original);
}

TEST_F(ZipTest, InflatingStopsAtTheCap)
{
    const std::string zeros(5000000, '\0');
    DataBuffer packed = bufferOf(zipped(zeros));
    // Deflate shrinks at best about 1,032 to 1, so five million zeros come to roughly 5,000 bytes:
    // a small input with a large result.
    EXPECT_LT(packed.length(), 10000);
    DataBuffer out;
    expectAppError([&] { out.unzipFrom(packed, false, 1000000); }, 145, "Error in unzip: data too large");
    EXPECT_LE(out.length(), 1000000);
    DataBuffer exact;
    // A cap equal to the real size is enough; only going beyond it is an error.
    exact.unzipFrom(packed, false, 5000000);
    EXPECT_EQ(exact.length(), 5000000);
    EXPECT_EQ(kMaxInflatedBytes, std::int64_t{1} << 30);
}

TEST_F(ZipTest, GzipFileRoundTrip)
{
    const std::string original = farRepeats() + "end";
    DataBuffer in = bufferOf(original);
    DataFileSource file;
    file.open(m_folder.ufile("data.gz"), 1, false, true);
    // Unlike a buffer, a file target is replaced: the file must start with the gzip magic below,
    // not with "stale".
    file.append("stale");
    in.zipTo(file);
    // The file was opened with mode 1, and `zipTo` leaves it at 0.
    EXPECT_EQ(file.getFileMode(), 0);
    const std::string onDisk = test::readWholeFile(m_folder.file("data.gz"));
    ASSERT_GE(onDisk.size(), 2u);
    EXPECT_EQ(onDisk.substr(0, 2), "\x1F\x8B");
    EXPECT_EQ(bytesOf(file), onDisk); // the file source now shows the gzip file
    EXPECT_TRUE(runShellLine("gzip -t '" + m_folder.file("data.gz") + "'"));

    DataBuffer out;
    out.unzipFrom(file);
    EXPECT_EQ(bytesOf(out), original);
    EXPECT_EQ(file.getFileMode(), 0);

    DataBuffer capped;
    // The same limit applies when reading from a file; here it is the second argument.
    expectAppError([&] { capped.unzipFrom(file, 1000); }, 145, "Error in unzip: data too large");
}

// The gzip data written without a file is the data the file form writes: inflating either
// gives the original back, each is gzip data a standard tool accepts, and a stream reused
// after a failed or finished run starts clean.
TEST_F(ZipTest, GzipInMemoryMatchesTheFileForm)
{
    int round = 0;
    for (const std::string& original :
         {std::string("x"), std::string("hello hello hello hello"), randomBytes(250000, 5), farRepeats()}) {
        SCOPED_TRACE(original.size());
        DataBuffer in = bufferOf(original);
        DataBuffer packed;
        packed.append("kept");
        in.gzipTo(packed);
        // Copied before the prefix is removed from `packed` below; `substr(4)` cuts "kept" off
        // this copy instead.
        const std::string bytes = bytesOf(packed);
        ASSERT_GE(bytes.size(), 6u);
        EXPECT_EQ(bytes.substr(0, 6), "kept\x1F\x8B"); // appended, gzip magic

        // The counter goes up here, and the file name further down uses the same number.
        const std::string name = "mem-" + std::to_string(++round) + ".gz";
        test::writeWholeFile(m_folder.file(name), bytes.substr(4));
        EXPECT_TRUE(runShellLine("gzip -t '" + m_folder.file(name) + "'"));

        DataFileSource file;
        file.open(m_folder.ufile("file-" + std::to_string(round) + ".gz"), 1, false, true);
        in.zipTo(file);
        DataBuffer fromFile;
        fromFile.unzipFrom(file);
        packed.removeFromStart(4);
        DataBuffer fromMemory;
        fromMemory.unzipFrom(packed, true);
        EXPECT_EQ(bytesOf(fromMemory), original);
        // Compares the inflated data only; the compressed bytes of the two forms need not be
        // identical.
        EXPECT_EQ(bytesOf(fromMemory), bytesOf(fromFile));
    }
    DataBuffer empty;
    DataBuffer out;
    // In memory, empty input gives an empty result, while the file form reports an error for it.
    empty.gzipTo(out);
    EXPECT_EQ(out.length(), 0);
}

TEST_F(ZipTest, GzipFileFailures)
{
    DataFileSource file;
    file.open(m_folder.ufile("empty.gz"), 1, false, true);
    DataBuffer empty;
    expectAppError([&] { empty.zipTo(file); }, 145, "Error writing to file for zip");

    test::writeWholeFile(m_folder.file("plain.txt"), "not gzip data");
    DataFileSource plain;
    plain.open(m_folder.ufile("plain.txt"), 0, false, true);
    DataBuffer out;
    out.unzipFrom(plain); // passed through unchanged
    EXPECT_EQ(bytesOf(out), "not gzip data");

    // Gzip files are read from their beginning only, so a source with a start offset is refused.
    plain.setStartOffset(4);
    expectAppError([&] { out.unzipFrom(plain); }, 145, "fileStartOffset != 0 for unzipFrom");

    const std::string original = randomBytes(200000, 8);
    DataBuffer in = bufferOf(original);
    DataFileSource cut;
    cut.open(m_folder.ufile("cut.gz"), 1, false, true);
    in.zipTo(cut);
    // The file is closed first because it is then rewritten by path, and reopened to read the
    // shortened content.
    cut.closeFile();
    const std::string whole = test::readWholeFile(m_folder.file("cut.gz"));
    test::writeWholeFile(m_folder.file("cut.gz"), whole.substr(0, whole.size() / 2));
    cut.open(m_folder.ufile("cut.gz"), 0, false, false);
    DataBuffer partial;
    expectAppError([&] { partial.unzipFrom(cut); }, 145, "Error reading file for unzip");

    DataFileSource missing;
    // Opening a missing file does not throw here; the failure appears in `unzipFrom`, with errno 2
    // (ENOENT) and the path in the message.
    missing.open(m_folder.ufile("missing.gz"), 0, false, false);
    const std::string expected = "Error opening file for unzip:2 \"" + m_folder.file("missing.gz") + "\"";
    expectAppError([&] { out.unzipFrom(missing); }, 145, expected.c_str());
}

TEST_F(ZipTest, InflatesFromManyThreadsAtOnce)
{
    const std::string original = randomBytes(50000, 21);
    // Sized before the threads start, so the elements never move and each thread writes its own
    // without a lock.
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // `i` is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, i] {
            DataBuffer packed = bufferOf(zipped(original));
            DataBuffer out;
            out.unzipFrom(packed, false);
            results[i] = bytesOf(out);
        });
    }
    // The results may be read only after each thread has been joined.
    for (std::thread& t : threads)
        t.join();
    for (const std::string& r : results)
        EXPECT_EQ(r, original);
}

} // namespace
} // namespace pelrano
