/*
 * Exercises the relay payload codec, which enciphers plain bytes in 16-byte blocks and writes the
 * result as Base64-like text with a chosen alphabet and line breaks. Two helpers wrap encrypt and
 * decrypt so that tests can work on std::string values, and a third splits a text into lines for
 * the layout checks. The tests go from construction and layout to round trips, damaged input and
 * an exchange with a separate Python program. Equal input gives equal text under one codec, which
 * is what allows the byte-for-byte comparison with that program.
 */
#include "mail/relay/relay_payload.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/errors/c_exception.h"
#include "core/support/sample_bytes.h"
#include "core/text/app_exception.h"
#include "server/wire/protocol_constants.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// The path starts at the data folder macro and climbs two levels before it enters e2e.
const std::string kRelayApp = std::string(PELRANO_TEST_DATA_DIR) + "/../../e2e/relay_app.py";

std::string payloadBytes(DataBuffer& buffer)
{
    // Pointer and length are passed together because the bytes may hold a NUL, at which a C string
    // would end.
    return std::string(reinterpret_cast<const char*>(buffer.data()),
                       static_cast<std::size_t>(buffer.length()));
}

std::string encrypted(const RelayPayloadCodec& codec, const std::string& plain)
{
    // The codec takes the output buffer first and the input second. Both are DataBuffers, so
    // swapped arguments would still compile.
    DataBuffer in;
    in.appendBytes(plain.data(), static_cast<std::int64_t>(plain.size()));
    DataBuffer text;
    codec.encrypt(text, in);
    return payloadBytes(text);
}

// A damaged text makes decrypt throw, and the partial output is lost with the local buffer. The
// test that looks at partial output therefore calls the codec itself.
std::string decrypted(const RelayPayloadCodec& codec, const std::string& text)
{
    DataBuffer in;
    in.appendBytes(text.data(), static_cast<std::int64_t>(text.size()));
    DataBuffer plain;
    codec.decrypt(plain, in);
    return payloadBytes(plain);
}

// The lines of a payload text, each as it stands before its CR LF; a last line without one is
// marked by a trailing "|".
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A text that ends with CR LF leaves start equal to its size, so no empty last line is added:
    // "ab\r\ncd" gives "ab" and "cd|", while "ab\r\n" gives "ab" alone.
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "|");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

TEST(RelayPayload, BuiltInConstantsFormAWorkingCodecInTheirOwnOrder)
{
    const ProtocolConstants constants = ProtocolConstants::builtIn();
    // The pass phrase is checked by its length and the alphabet by its properties, so a failure
    // here shows a changed constant without the test repeating either value.
    EXPECT_EQ(constants.relayPassPhrase().length(), 35);
    EXPECT_TRUE(isBase64Permutation(utf8Of(constants.relayAlphabet())));
    EXPECT_NE(utf8Of(constants.relayAlphabet()),
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    EXPECT_NO_THROW(RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn()));
}

TEST(RelayPayload, RefusesAnAlphabetThatIsNoPermutationAndAMissingPassPhrase)
{
    // The rows derive their alphabets from this one. The repeated character row keeps 64
    // characters, but "A" stands at both ends and "/" is gone, so a check of the length alone
    // would accept it. The NUL rows build their strings with an explicit count, since a plain
    // literal would end at the NUL.
    const std::string standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const struct {
        const char* what;
        std::string passPhrase;
        std::string alphabet;
        bool valid;
    } rows[] = {
        {"standard order", "pass", standard, true},
        {"reversed", "pass", std::string(standard.rbegin(), standard.rend()), true},
        {"63 characters", "pass", standard.substr(1), false},
        {"65 characters", "pass", standard + "A", false},
        {"a repeated character", "pass", "A" + standard.substr(1, 62) + "A", false},
        {"the pad character", "pass", standard.substr(0, 63) + "=", false},
        {"URL-safe characters", "pass", standard.substr(0, 62) + "-_", false},
        {"a NUL", "pass", standard.substr(0, 63) + std::string(1, '\0'), false},
        {"empty pass phrase", "", standard, false},
        {"pass phrase with a NUL", std::string("pa\0ss", 5), standard, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.valid) {
            EXPECT_NO_THROW(RelayPayloadCodec(row.passPhrase, row.alphabet));
            continue;
        }
        // The constructor itself has to refuse the pair; no payload is needed to bring the error
        // out.
        try {
            RelayPayloadCodec(row.passPhrase, row.alphabet);
            ADD_FAILURE() << "accepted";
        } catch (const AppException& e) {
            EXPECT_EQ(utf8Of(e.codeText), "105");
            // The message names the entry, never its value.
            EXPECT_EQ(utf8Of(e.message).find(row.alphabet.substr(0, 8)), std::string::npos);
        }
    }
}

// The expected lengths follow from two steps. Padding fills the plain bytes up to the next
// multiple of 16 and adds a whole block when they already are one, so 80 bytes become 96. Each 3
// cipher bytes then give 4 characters, so 96 become 128, split as 72 and 56.
TEST(RelayPayload, TextIsBrokenAfterEvery72CharactersAndPaddedWithEquals)
{
    const RelayPayloadCodec codec = RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
    const struct {
        std::size_t plainLength;
        std::vector<std::size_t> lineLengths; // the last one without CR LF when it ends in "|"
        bool endsWithLineBreak;
    } rows[] = {
        // One block: 24 characters, two of them "=".
        {0, {24}, false},
        {15, {24}, false},
        // 96 cipher bytes: 128 characters, a break after the 72nd only.
        {80, {72, 56}, false},
        // 432 cipher bytes are 576 characters, eight whole lines: the text ends with CR LF.
        {420, {72, 72, 72, 72, 72, 72, 72, 72}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.plainLength);
        const std::string text = encrypted(codec, test::sampleBytes(row.plainLength));
        const std::vector<std::string> lines = linesOf(text);
        ASSERT_EQ(lines.size(), row.lineLengths.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const bool last = i + 1 == lines.size();
            // The helper's "|" on an unfinished last line is no payload character and must not
            // count towards the length.
            const std::size_t mark = last && !row.endsWithLineBreak ? 1 : 0;
            EXPECT_EQ(lines[i].size() - mark, row.lineLengths[i]) << i;
        }
        EXPECT_EQ(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0, row.endsWithLineBreak);
    }
    const std::string empty = encrypted(codec, "");
    // Empty input still yields one block of 16 bytes. Fifteen of them fill 20 characters and the
    // last one takes two more, which leaves places 22 and 23 for the padding.
    EXPECT_EQ(empty.substr(22), "==");
    // A salt or start value drawn anew for each call would break this equality.
    EXPECT_EQ(encrypted(codec, "same bytes"), encrypted(codec, "same bytes"));
}

TEST(RelayPayload, RoundTripsAcrossTheCipherChunkAndReadsAnyLineLayout)
{
    const RelayPayloadCodec codec = RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
    // The lengths lie around the edges: nothing, one byte, a whole block, and one byte either side
    // of the 992-byte chunk. 5000 bytes make five whole chunks and 40 bytes more.
    for (const std::size_t length : {0, 1, 16, 991, 992, 993, 5000}) {
        SCOPED_TRACE(length);
        const std::string plain = test::sampleBytes(length, static_cast<std::uint32_t>(length));
        const std::string text = encrypted(codec, plain);
        EXPECT_EQ(decrypted(codec, text), plain);

        std::string joined;
        // One copy has no line breaks at all, the other a space after each character, so decrypt
        // has to skip white space wherever it stands.
        std::string spaced;
        for (const char c : text) {
            if (c == '\r' || c == '\n')
                continue;
            joined += c;
            spaced += c;
            spaced += ' ';
        }
        EXPECT_EQ(decrypted(codec, joined), plain);
        EXPECT_EQ(decrypted(codec, spaced), plain);
        // Text after the first "=" is not read.
        EXPECT_EQ(decrypted(codec, text + "=garbage"), plain);
    }
}

TEST(RelayPayload, DamagedOrForeignPayloadRaisesBadMessageKeepingTheWholeChunksBefore)
{
    const RelayPayloadCodec codec = RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
    const std::string plain = test::sampleBytes(2000);
    const std::string text = encrypted(codec, plain);
    std::string joined;
    for (const char c : text) {
        if (c != '\r' && c != '\n')
            joined += c;
    }
    const std::string standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Each foreign codec differs from the real one in a single part, the pass phrase or the
    // alphabet, so each part is shown to matter by itself.
    const RelayPayloadCodec otherPass("another pass phrase",
                                      utf8Of(ProtocolConstants::builtIn().relayAlphabet()));
    const RelayPayloadCodec otherAlphabet(utf8Of(ProtocolConstants::builtIn().relayPassPhrase()), standard);
    const struct {
        const char* what;
        const RelayPayloadCodec* codec;
        std::string text;
        std::size_t keptBytes;
    } rows[] = {
        // 2016 cipher bytes less one group of 4 characters (3 bytes): no whole block count.
        {"cut short", &codec, joined.substr(0, 2688 - 4), 992 * 2},
        {"another pass phrase", &otherPass, text, 992 * 2},
        {"the standard alphabet", &otherAlphabet, text, 992 * 2},
        {"empty text", &codec, "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        DataBuffer in;
        in.appendBytes(row.text.data(), static_cast<std::int64_t>(row.text.size()));
        DataBuffer out;
        // Old content in the output buffer must not survive a failed call: the empty text row
        // allows 0 bytes afterwards.
        out.appendBytes("old", 3);
        try {
            row.codec->decrypt(out, in);
            ADD_FAILURE() << "deciphered";
        } catch (const CException& e) {
            EXPECT_EQ(e.code, EBADMSG);
        }
        // This is an upper bound. Of the 2000 plain bytes two whole chunks, 1984 bytes, may be
        // delivered before the error; the last 16 may not.
        EXPECT_LE(out.length(), static_cast<std::int64_t>(row.keptBytes));
        // With the right codec whatever was delivered must be a true beginning of the plain bytes.
        // A foreign codec may leave meaningless bytes, so there only the length is checked.
        if (row.codec == &codec) {
            EXPECT_EQ(payloadBytes(out), plain.substr(0, static_cast<std::size_t>(out.length())));
        }
    }
}

// The reference app, written from the format alone in Python, reads our payloads and we read its.
TEST(RelayPayload, ReferenceAppReadsOurPayloadAndWeReadItsOwn)
{
    const RelayPayloadCodec codec = RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
    test::TempFolder folder;
    for (const std::size_t length : {0, 54, 992, 3000}) {
        SCOPED_TRACE(length);
        const std::string plain = test::sampleBytes(length, 7);
        test::writeWholeFile(folder.file("ours"), encrypted(codec, plain));
        // The payload travels through files and shell redirection, which keeps its bytes off the
        // command line. The single quotes keep a path with spaces in one piece.
        EXPECT_EQ(test::commandOutput("/usr/bin/python3 '" + kRelayApp + "' decrypt < '" +
                                      folder.file("ours") + "'"),
                  plain);

        test::writeWholeFile(folder.file("plain"), plain);
        const std::string theirs = test::commandOutput("/usr/bin/python3 '" + kRelayApp + "' encrypt < '" +
                                                       folder.file("plain") + "'");
        // Equal texts prove more than a successful reading would: padding, alphabet and line
        // breaks all agree as well.
        EXPECT_EQ(theirs, encrypted(codec, plain));
        EXPECT_EQ(decrypted(codec, theirs), plain);
    }
}

} // namespace
} // namespace pelrano
