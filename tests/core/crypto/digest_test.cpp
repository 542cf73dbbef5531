/*
 * Checks the MD5 and SHA-256 helpers against the md5sum and sha256sum command line tools and
 * against a few well-known digests. toolDigest runs a tool on the same bytes and supplies the
 * expected hex, so a helper is never compared with itself. The inputs go from raw bytes through
 * texts, whose code page decides the bytes, to data sources, and end with a length that is
 * refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_source_dummy.h"
#include "core/crypto/digest.h"
#include "core/support/app_error.h"
#include "core/support/external_tool.h"
#include "core/support/sample_bytes.h"
#include "core/support/text_helpers.h"
#include "core/text/app_exception.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

using test::utf8;

// The first word of a `md5sum`/`sha256sum` line: the digest.
std::string toolDigest(const char* tool, const std::string& input)
{
    // Without a space in the line, find gives npos and substr keeps the whole line, so unexpected
    // output shows in full in the failed comparison.
    const std::string line = test::runTool(tool, input);
    return line.substr(0, line.find(' '));
}

TEST(DigestTest, MD5AndSHA256EqualTheSystemTools)
{
    // ASSERT ends the test here, so a missing tool is not mistaken for a wrong digest.
    ASSERT_TRUE(test::toolAvailable("md5sum") && test::toolAvailable("sha256sum"));
    // Both digests work on 64-byte blocks: 65 bytes spill one byte into a second block, and 1000
    // bytes are 15 blocks and 40 bytes over.
    const std::string inputs[] = {"", "abc", "The quick brown fox jumps over the lazy dog",
                                  test::sampleBytes(1000), test::sampleBytes(65)};
    for (const std::string& input : inputs) {
        // The lengths 0, 3, 43, 1000 and 65 all differ, so the size alone tells which input
        // failed.
        SCOPED_TRACE(input.size());
        UString md5;
        MD5HexOfBytes(md5, input.data(), static_cast<std::int64_t>(input.size()));
        EXPECT_EQ(utf8(md5), toolDigest("md5sum", input));
        EXPECT_EQ(md5.length(), 32);

        SHA256Bytes sha;
        SHA256Digest(sha, input.data(), static_cast<std::int64_t>(input.size()));
        UString shaHex;
        sha256DigestToHex(shaHex, sha);
        EXPECT_EQ(utf8(shaHex), toolDigest("sha256sum", input));
        EXPECT_EQ(shaHex.length(), 64);
    }
}

TEST(DigestTest, TextsAreDigestedInTheirOwnCodePageUpToTheFirstNul)
{
    // One `out` serves all the calls, so each must replace the earlier digest and not append to
    // it.
    UString out;
    EXPECT_EQ(utf8(MD5HexOfCString(out, "")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(utf8(MD5HexOfCString(out, "abc")), "900150983cd24fb0d6963f7d28e17f72");

    // The same character gives the two bytes C3 A9 as UTF-8 and the single byte E9 under
    // kCodePageBytes, so the digest depends on the text's code page.
    UString utf8Text(u"\u00E9");
    utf8Text.setCodePage(kCodePageUTF8);
    EXPECT_EQ(utf8(MD5HexOfUString(out, utf8Text)), toolDigest("md5sum", "\xC3\xA9"));
    UString latin1Text(u"\u00E9");
    latin1Text.setCodePage(kCodePageBytes);
    EXPECT_EQ(utf8(MD5HexOfUString(out, latin1Text)), toolDigest("md5sum", "\xE9"));

    UString withNul;
    // The explicit count of 5 hands over the NUL and the "cd" behind it; a length found by looking
    // for the end would stop at 2.
    withNul.appendWide(u"ab\0cd", 5, 0);
    EXPECT_EQ(utf8(MD5HexOfUString(out, withNul)), toolDigest("md5sum", "ab"));
    EXPECT_EQ(utf8(SHA256HexOfUString(out, withNul)), toolDigest("sha256sum", "ab"));
    EXPECT_EQ(utf8(SHA256HexOfUString(out, UString(""))),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(DigestTest, DataSourceDigest)
{
    const std::string bytes = test::sampleBytes(300);
    DataBuffer buffer;
    buffer.appendBytes(bytes.data(), 300);
    UString out;
    EXPECT_EQ(utf8(MD5HexOfDataSource(out, buffer)), toolDigest("md5sum", bytes));
    DataBuffer empty;
    EXPECT_EQ(utf8(MD5HexOfDataSource(out, empty)), "d41d8cd98f00b204e9800998ecf8427e");
    // Any other source is read through a copy: 64 zero bytes.
    DataSourceDummy zeros(64);
    EXPECT_EQ(utf8(MD5HexOfDataSource(out, zeros)), toolDigest("md5sum", std::string(64, '\0')));
}

TEST(DigestTest, LengthBeyond32BitsIsRefusedBeforeReading)
{
    // 2147483648 is 2^31, one more than a signed 32-bit count can hold.
    MD5Bytes digest;
    // A null pointer shows that no byte is read.
    const AppError error = appErrorOf([&] { MD5Digest(digest, nullptr, 2147483648LL); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.code, 114);
    EXPECT_EQ(error.message, "Too large for 32bit function");
}

} // namespace
} // namespace pelrano
