/*
 * Tests Base64 encoding and decoding at three levels: raw functions writing into a caller's array,
 * DataBuffer forms, and UString wrappers that also deal with code pages. Two helpers size the
 * output with the capacity functions and trim it to the returned count, so most tests check those
 * capacities in passing. Results are compared with fixed vectors and, where installed, with
 * coreutils and Python. The rest pins down the lenient decoding rules, own alphabets and the
 * refusal to write past the output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/crypto/base64.h"
#include "core/support/data_test_support.h"
#include "core/support/external_tool.h"
#include "core/support/text_helpers.h"
#include "core/text/app_exception.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

using test::fromUtf8;
using test::utf8;

using test::runTool;
using test::toolAvailable;

// The pointer is valid only as long as the string; a temporary argument lasts until the end of the
// full expression, which suffices for a direct call.
const std::uint8_t* unsignedBytes(const std::string& s)
{
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

// A null alphabet selects the standard one. Too small a capacity would surface here as an
// AppException from base64EncodeInto.
std::string encode(const std::string& data, bool lineBreaks, const char* alphabet = nullptr)
{
    std::string out(
        static_cast<std::size_t>(base64EncodeCapacity(static_cast<std::int64_t>(data.size()), lineBreaks)),
        '\0');
    const auto n =
        base64EncodeInto(reinterpret_cast<std::uint8_t*>(out.data()), static_cast<std::int64_t>(out.size()),
                         unsignedBytes(data), static_cast<std::int64_t>(data.size()), lineBreaks, alphabet);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The capacity is worked out from the text length alone, so it is an upper bound; padding and
// skipped characters make the real count smaller, and the string is cut to it.
std::string decode(const std::string& text, const char* alphabet = nullptr)
{
    std::string out(static_cast<std::size_t>(base64DecodeCapacity(static_cast<std::int64_t>(text.size()))),
                    '\0');
    const auto n =
        base64DecodeInto(reinterpret_cast<std::uint8_t*>(out.data()), static_cast<std::int64_t>(out.size()),
                         unsignedBytes(text), static_cast<std::int64_t>(text.size()), alphabet);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The test vectors of RFC 4648, section 10, both ways.
TEST(Base64Test, RfcTestVectorsBothWays)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : vectors) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(encode(bytes, false), text);
        EXPECT_EQ(decode(text), bytes);
    }
    // Every 6-bit value, and bytes with the high bit set.
    EXPECT_EQ(decode("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v"
                     "MDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5f"
                     "YGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn8="),
              std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16) +
                  "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f"
                  " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                  "abcdefghijklmnopqrstuvwxyz{|}~\x7f");
    // Covers the two characters that are neither letter nor digit: "/", "+" and "8" stand for 63,
    // 62 and 60, whose bits 111111 111110 111100 give FF EF and two unused zero bits.
    EXPECT_EQ(decode("/+8="), "\xff\xef");
    EXPECT_EQ(encode("\xff\xef", false), "/+8=");
}

TEST(Base64Test, BreaksLinesAfter72Characters)
{
    // 54 bytes are 18 groups of three and so exactly 72 characters. The full line gets its CR LF
    // even though nothing follows: 72 + 2 = 74.
    const std::string block54(54, 'x');
    const std::string with54 = encode(block54, true);
    ASSERT_EQ(with54.size(), 74u);
    EXPECT_EQ(with54.substr(72), "\r\n");
    const std::string with55 = encode(block54 + "y", true);
    // The 55th byte adds a padded group of four after the break: 72 + 2 + 4 = 78.
    ASSERT_EQ(with55.size(), 78u);
    EXPECT_EQ(with55.substr(72, 2), "\r\n");
    EXPECT_EQ(encode(block54, false).size(), 72u);
    EXPECT_EQ(encode(block54 + "y", false).size(), 76u);
}

TEST(Base64Test, MatchesCoreutilsWithAndWithoutLineBreaks)
{
    if (!toolAvailable("base64"))
        GTEST_SKIP() << "coreutils base64 missing";
    const std::string data = test::randomBytes(1000, 7);
    // 54, 108 and 216 bytes fill whole lines, and their neighbours fall just short of or beyond
    // one.
    for (const std::size_t length : {0, 1, 2, 3, 4, 53, 54, 55, 56, 107, 108, 109, 216, 500, 999, 1000}) {
        SCOPED_TRACE(length);
        const std::string input = data.substr(0, length);
        EXPECT_EQ(encode(input, false), runTool("base64 -w 0", input));
        // coreutils ends every line with LF, also the last; ours breaks with CR LF after each full
        // line only.
        std::string ours = encode(input, true);
        std::string lf;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            // Only a CR directly before LF is dropped; one anywhere else fails the check below.
            if (ours[i] == '\r' && i + 1 < ours.size() && ours[i + 1] == '\n')
                continue;
            ASSERT_NE(ours[i], '\r');
            lf += ours[i];
        }
        // A last line that is not full has no break of ours, so it gets the LF that coreutils
        // writes. Empty input stays empty on both sides.
        if (!lf.empty() && lf.back() != '\n')
            lf += '\n';
        EXPECT_EQ(lf, runTool("base64 -w 72", input));
    }
}

TEST(Base64Test, DecodesWhatCoreutilsAndPythonWrite)
{
    if (!toolAvailable("base64") || !toolAvailable("python3"))
        GTEST_SKIP() << "base64 or python3 missing";
    const std::string data = test::randomBytes(700, 11);
    // These tools break after 76 characters, which is 57 bytes, so 57, 58 and 59 lie around their
    // line end.
    for (const std::size_t length : {1, 2, 3, 57, 58, 59, 700}) {
        SCOPED_TRACE(length);
        const std::string input = data.substr(0, length);
        EXPECT_EQ(decode(runTool("base64 -w 76", input)), input);
        // MIME style: CR LF every 76 characters.
        EXPECT_EQ(decode(runTool("python3 -c \"import base64,sys; "
                                 "sys.stdout.write(base64.encodebytes(sys.stdin.buffer.read()).decode()"
                                 ".replace(chr(10), chr(13)+chr(10)))\"",
                                 input)),
                  input);
    }
}

TEST(Base64Test, DecodingRules)
{
    // Spaces, CR and LF are skipped, and the first "=" ends decoding, so "YWJj=YWJj" gives only
    // "abc". Missing padding is accepted, but a single "Y" carries 6 bits, too few for a byte, and
    // yields nothing. Any other foreign character, tab included, counts as value 0: "Y*Jj" has the
    // values 24, 0, 9, 35, which make the bytes 60 02 63.
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"YWJj", "abc"},
        {"Y W\r\nJ j", "abc"},
        {"\r\n YWJj \r\n", "abc"},
        {"YQ==", "a"},
        {"YQ=", "a"},
        {"YQ", "a"},
        {"Y", ""},
        {"", ""},
        {"YWJj=YWJj", "abc"},
        {"YWI=YWJj", "ab"},
        // Outside the alphabet: decoded as "A" would be ("YAJj"), neither skipped nor refused.
        {"Y\tJj", "`\x02"
                  "c"},
        {"Y*Jj", "`\x02"
                 "c"},
        {"====", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode(c.text), c.bytes);
    }
    EXPECT_NE(decode("Y\tJj"), "abc");
}

TEST(Base64Test, RaisesInsteadOfOverrunningTheOutput)
{
    std::uint8_t out[8];
    // The fill pattern makes any write beyond the stated size visible.
    std::memset(out, 0xAA, sizeof out);
    const std::string text = "YWJjZGVm"; // "abcdef"
    try {
        // Six bytes are due but only four fit. The error comes once the room is used up, so "abcd"
        // is already written and the fifth byte is untouched.
        base64DecodeInto(out, 4, unsignedBytes(text), static_cast<std::int64_t>(text.size()), nullptr);
        FAIL() << "no exception";
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText.text(), u"105");
        EXPECT_EQ(e.message.text(), u"Base64 buffer too small");
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "abcd");
    EXPECT_EQ(out[4], 0xAA);

    // An exact fit is enough: "YQ==" needs one byte.
    std::uint8_t one = 0;
    EXPECT_EQ(base64DecodeInto(&one, 1, unsignedBytes("YQ=="), 4, nullptr), 1);
    EXPECT_EQ(one, 'a');

    std::memset(out, 0xAA, sizeof out);
    // Six bytes need eight characters; with room for six the call must raise and leave out[6]
    // alone.
    EXPECT_THROW(base64EncodeInto(out, 6, unsignedBytes("abcdef"), 6, false, nullptr), AppException);
    EXPECT_EQ(out[6], 0xAA);
    // With line breaks the CR LF needs room too.
    std::vector<std::uint8_t> line(73);
    // 54 bytes make 72 characters and a CR LF, 74 in all, one more than the 73 provided.
    const std::string block54(54, 'x');
    EXPECT_THROW(base64EncodeInto(line.data(), 73, unsignedBytes(block54), 54, true, nullptr), AppException);
}

TEST(Base64Test, HostileInputNeverOverrunsTheCapacity)
{
    // A fixed seed gives the same sequence of lengths, 0 to 299, on every run.
    std::mt19937 generator(3);
    for (int round = 0; round < 200; ++round) {
        const std::string text = test::randomBytes(generator() % 300, static_cast<std::uint32_t>(round));
        // decode passes the capacity as its limit, so an underestimate would already raise here,
        // before the comparison below.
        const std::string decoded = decode(text);
        EXPECT_LE(static_cast<std::int64_t>(decoded.size()),
                  base64DecodeCapacity(static_cast<std::int64_t>(text.size())));
    }
}

TEST(Base64Test, OwnAlphabetWorksBothWaysAndMatchesPython)
{
    // The position of a character is its value, so "z" is 0, "-" is 62 and "_" is 63. All 64
    // places must be filled.
    const char* alphabet = "zyxwvutsrqponmlkjihgfedcbaZYXWVUTSRQPONMLKJIHGFEDCBA9876543210-_";
    const std::string data = test::randomBytes(100, 5);
    const std::string encoded = encode(data, false, alphabet);
    EXPECT_EQ(decode(encoded, alphabet), data);
    EXPECT_NE(encoded, encode(data, false));
    if (toolAvailable("python3")) {
        const std::string expected =
            runTool("python3 -c \"import base64,sys; "
                    "std='ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'; "
                    "own='zyxwvutsrqponmlkjihgfedcbaZYXWVUTSRQPONMLKJIHGFEDCBA9876543210-_'; "
                    "sys.stdout.write(base64.b64encode(sys.stdin.buffer.read()).decode().translate(str."
                    "maketrans(std, own)))\"",
                    data);
        EXPECT_EQ(encoded, expected);
    }
    // Characters outside the own alphabet count as its first character.
    EXPECT_EQ(base64CharValue('+', alphabet), 0);
    // NUL is worth its own check: a strchr lookup would find the terminator and give 64, which is
    // no 6-bit value.
    EXPECT_EQ(base64CharValue('\0', alphabet), 0);
    EXPECT_EQ(base64CharValue('_', alphabet), 63);
    // An alphabet of three characters is refused with an exception, not read past its end.
    EXPECT_THROW(encode("abc", false, "ABC"), AppException);
}

TEST(Base64Test, BufferFormsReplaceTheOutput)
{
    const std::string data = test::randomBytes(200, 9);
    DataBuffer in, out;
    in.appendBytes(data.data(), static_cast<std::int64_t>(data.size()));
    // Leftover content shows whether the output is replaced or merely appended to.
    out.appendBytes("stale", 5);
    base64Encode(out, in, true, nullptr);
    EXPECT_EQ(test::bytesOf(out), encode(data, true));
    if (toolAvailable("base64")) {
        EXPECT_EQ(runTool("base64 -d -i", test::bytesOf(out)), data); // -i: skip the CRs
    }

    DataBuffer decoded;
    decoded.appendBytes("stale", 5);
    base64Decode(decoded, out, nullptr);
    EXPECT_EQ(test::bytesOf(decoded), data);

    // The same buffer as input and output.
    base64Encode(in, in, false, nullptr);
    // In place the result outgrows its input, 200 bytes becoming 268 characters, so writing
    // straight over the buffer would destroy bytes not yet read.
    EXPECT_EQ(test::bytesOf(in), encode(data, false));
    base64Decode(in, in, nullptr);
    EXPECT_EQ(test::bytesOf(in), data);

    DataBuffer empty, result;
    base64Encode(result, empty, true, nullptr);
    // With line breaks on, empty input still gives no output, not a lone CR LF.
    EXPECT_EQ(result.length(), 0);
    UString text;
    EXPECT_EQ(utf8(base64EncodeBuffer(text, decoded, nullptr)), encode(data, false));
}

TEST(Base64Test, CharacterTest)
{
    // The padding sign counts as a Base64 character although it carries no value.
    for (const char c : std::string("AZaz09+/="))
        EXPECT_TRUE(isBase64Char(c, false)) << c;
    // Even with the flag set, only CR and LF are let in besides the standard set. Space stays out
    // although the decoder skips it, and so do "-" and "_" from own alphabets.
    for (const int c : {' ', '\t', '\0', '-', '_', '*'})
        EXPECT_FALSE(isBase64Char(c, true)) << c;
    EXPECT_FALSE(isBase64Char('\r', false));
    EXPECT_FALSE(isBase64Char('\n', false));
    EXPECT_TRUE(isBase64Char('\r', true));
    EXPECT_TRUE(isBase64Char('\n', true));
}

TEST(Base64Test, TextWrappers)
{
    UString out;
    UString text("\xC3\xA9t\xC3\xA9"); // detected as UTF-8: tag 65001
    ASSERT_EQ(text.getCodePage(), kCodePageUTF8);
    // With the last argument true, text tagged as UTF-8 is encoded with its byte-order mark EF BB
    // BF in front.
    EXPECT_EQ(utf8(base64EncodeInCodePage(out, text, nullptr, true)),
              encode("\xEF\xBB\xBF\xC3\xA9t\xC3\xA9", false));
    EXPECT_EQ(out.getCodePage(), 0);
    EXPECT_EQ(utf8(base64EncodeInCodePage(out, text, nullptr, false)), encode("\xC3\xA9t\xC3\xA9", false));
    UString latin("abc");
    // Plain ASCII that was not tagged as UTF-8 gets no mark, even when one is asked for.
    EXPECT_EQ(utf8(base64EncodeInCodePage(out, latin, nullptr, true)), "YWJj");
    EXPECT_TRUE(base64EncodeChars(out, "", nullptr).isEmpty());
    EXPECT_EQ(utf8(base64EncodeChars(out, "abc", nullptr)), "YWJj");

    // The decoded bytes are read with detection: a byte-order mark or UTF-8 decides.
    EXPECT_EQ(base64DecodeCString(out, "w6k=", 0, nullptr).text(), u"\u00E9");
    EXPECT_EQ(out.getCodePage(), kCodePageUTF8);
    // "6Q==" is the single byte E9, not valid UTF-8, so it is taken as a single-byte character.
    EXPECT_EQ(base64DecodeCString(out, "6Q==", 0, nullptr).text(), u"\u00E9");
    // The text begins with the bytes EF BB BF, which decide the encoding and are then removed,
    // leaving "a".
    EXPECT_EQ(base64DecodeText(out, UString("77u/YQ=="), 0, nullptr).text(), u"a");
    // Without detection the same C3 A9 as above stays two characters.
    EXPECT_EQ(base64DecodeCString(out, "w6k=", kCodePageNoDetect, nullptr).text(), u"\u00C3\u00A9");
}

} // namespace
} // namespace pelrano
