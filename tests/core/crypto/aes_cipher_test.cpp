/*
 * Compares the AES functions with the openssl command line tool and deciphers the results back.
 * The small helpers collect the pieces handed to a callback into one string, which then serves as
 * the reference for the DataSource functions. Lengths are chosen around the 16-byte block, the
 * 992-byte chunk and the larger reads from files, where an error in carrying state over would
 * show. Bad input has to end in a CException with EBADMSG.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_source.h"
#include "core/crypto/aes_cipher.h"
#include "core/crypto/digest.h"
#include "core/errors/c_exception.h"
#include "core/support/external_tool.h"
#include "core/support/sample_bytes.h"
#include "core/text/ustring.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

constexpr const char* kPassPhrase = "correct horse battery staple";

// The callback may run several times per call, so pieces are appended in the order they arrive.
std::string encipher(const std::string& plain, const char* passPhrase)
{
    std::string out;
    aesEncryptBytes(
        [&](const std::uint8_t* b, std::size_t n) { out.append(reinterpret_cast<const char*>(b), n); },
        plain.data(), static_cast<std::int64_t>(plain.size()), passPhrase);
    return out;
}

std::string decipher(const std::string& cipher, const char* passPhrase)
{
    std::string out;
    aesDecryptBytes(
        [&](const std::uint8_t* b, std::size_t n) { out.append(reinterpret_cast<const char*>(b), n); },
        cipher.data(), static_cast<std::int64_t>(cipher.size()), passPhrase);
    return out;
}

// Builds the matching openssl call. With -K the key is given directly as hex, here the MD5 of the
// pass phrase, so openssl derives none of its own; MD5 has 16 bytes, just what AES-128 takes.
std::string opensslCommand(const char* passPhrase, bool decrypt)
{
    UString key;
    MD5HexOfCString(key, passPhrase);
    return std::string("openssl enc -aes-128-cbc") + (decrypt ? " -d" : "") + " -K " + key.toMultiByte(0) +
           " -iv 0";
}

TEST(AESCipherTest, EqualsOpenSSLForEveryChunkBoundaryAndDeciphersBack)
{
    ASSERT_TRUE(test::toolAvailable("openssl"));
    // 992 is 62 blocks of 16, so 991, 992 and 993 lie around the end of the first chunk.
    const std::size_t lengths[] = {0, 1, 15, 16, 991, 992, 993, 100000};
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        const std::string plain = test::sampleBytes(length);
        const std::string cipher = encipher(plain, kPassPhrase);
        // Padding is added even to whole blocks: 15 bytes give 16, but 16 give 32 and 0 give 16.
        EXPECT_EQ(cipher.size(), 16 * (length / 16 + 1));
        EXPECT_EQ(cipher, test::runTool(opensslCommand(kPassPhrase, false), plain));
        EXPECT_EQ(decipher(cipher, kPassPhrase), plain);
    }
}

TEST(AESCipherTest, OutputIsHandedOverChunkByChunk)
{
    std::vector<std::size_t> pieces;
    const std::string plain = test::sampleBytes(993);
    aesEncryptBytes([&](const std::uint8_t*, std::size_t n) { pieces.push_back(n); }, plain.data(), 993,
                    kPassPhrase);
    // The first 992 bytes go out as a full chunk; the one byte left is padded to a block of 16.
    EXPECT_EQ(pieces, (std::vector<std::size_t>{992, 16}));
}

TEST(AESCipherTest, WrongPassPhraseAndBadLengthsFailAsFrameworkErrors)
{
    const std::string cipher = encipher(test::sampleBytes(40), kPassPhrase);
    // 17 bytes are no whole number of blocks, the empty input lacks even the padding block, and 40
    // plain bytes make 48 enciphered ones, here cut to 47.
    const std::string bad[] = {std::string(17, 'x'), std::string(), cipher.substr(0, 47)};
    for (const std::string& input : bad) {
        SCOPED_TRACE(input.size());
        try {
            decipher(input, kPassPhrase);
            // ADD_FAILURE does not return, unlike FAIL, so the remaining inputs are still tried.
            ADD_FAILURE() << "no failure";
        } catch (const CException& e) {
            EXPECT_EQ(e.code, EBADMSG);
        }
    }
    try {
        decipher(cipher, "another pass phrase");
        ADD_FAILURE() << "no failure";
    } catch (const CException& e) {
        // A wrong pass phrase gives the same code as a bad length, so callers cannot tell them
        // apart by it.
        EXPECT_EQ(e.code, EBADMSG);
    }
}

TEST(AESCipherTest, KeyIsTheDigestOfThePassPhraseUpToItsNul)
{
    const std::string plain = test::sampleBytes(100);
    // The string holds seven bytes, but c_str() passes it as a C string that ends after "abc".
    EXPECT_EQ(encipher(plain, "abc"), encipher(plain, std::string("abc\0def", 7).c_str()));
    EXPECT_NE(encipher(plain, "abc"), encipher(plain, "abd"));
    EXPECT_EQ(encipher(plain, ""), test::runTool(opensslCommand("", false), plain));
}

std::string bufferBytes(DataBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.data()),
                       static_cast<std::size_t>(buffer.length()));
}

TEST(AESCipherTest, DataSourcesAreClearedAndFilledAlsoInPlace)
{
    const std::string plain = test::sampleBytes(1500);
    DataBuffer input;
    input.appendBytes(plain.data(), 1500);
    DataBuffer output;
    // Old content must disappear, not precede the result.
    output.appendBytes("old", 3);
    encryptDataSource(output, input, kPassPhrase);
    EXPECT_EQ(bufferBytes(output), encipher(plain, kPassPhrase));

    // The same buffer as input and output.
    encryptDataSource(input, input, kPassPhrase);
    EXPECT_EQ(bufferBytes(input), bufferBytes(output));
    decryptDataSource(input, input, kPassPhrase);
    EXPECT_EQ(bufferBytes(input), plain);

    DataBuffer partial;
    // One whole block and a stray byte: after the failure the output must hold nothing.
    EXPECT_THROW(aesDecryptSource(partial, "0123456789abcdef0", 17, kPassPhrase), CException);
    EXPECT_EQ(partial.length(), 0);
}

// A source that is no buffer (here a file) is read a few chunks at a time: the result equals
// that of the bytes in memory at every boundary of its reads, and a damaged one still fails.
TEST(AESCipherTest, FileSourcesAreReadInPiecesWithTheSameResult)
{
    const test::TempFolder folder;
    // 64 chunks of 992 bytes, 63488 in all; the lengths below end just before, at and after this
    // boundary, and past three of them.
    constexpr std::size_t kRead = 64 * 992;
    const std::size_t lengths[] = {1, 992, kRead - 16, kRead, kRead + 16, 3 * kRead + 5};
    int files = 0;
    // Each call writes a new file under the next number. The returned pointer is a temporary that
    // lives to the end of the full expression, long enough for the call that dereferences it.
    const auto fileOf = [&](const std::string& bytes) {
        auto file = std::make_unique<DataFileSource>();
        file->open(folder.ufile("f" + std::to_string(++files)), 1, true, true);
        file->appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        return file;
    };
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        const std::string plain = test::sampleBytes(length);
        const std::string cipher = encipher(plain, kPassPhrase);
        DataBuffer out;
        encryptDataSource(out, *fileOf(plain), kPassPhrase);
        EXPECT_EQ(bufferBytes(out), cipher);
        decryptDataSource(out, *fileOf(cipher), kPassPhrase);
        EXPECT_EQ(bufferBytes(out), plain);
        std::string damaged = cipher;
        // In CBC a changed last byte scrambles the whole final block, where the padding sits, so
        // the fault is found only after the earlier pieces were deciphered.
        damaged.back() = static_cast<char>(damaged.back() ^ 0x5a);
        try {
            decryptDataSource(out, *fileOf(damaged), kPassPhrase);
            ADD_FAILURE() << "no failure";
        } catch (const CException& e) {
            EXPECT_EQ(e.code, EBADMSG);
        }
    }
}

} // namespace
} // namespace pelrano
