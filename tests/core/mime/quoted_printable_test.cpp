#include "core/mime/quoted_printable.h"

#include <gtest/gtest.h>

#include <string>

#include "core/bytes/data_buffer.h"
#include "core/mime/mime_type.h"
#include "core/support/text_helpers.h"

namespace pelrano {
namespace {

std::string bufferText(DataBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.data()),
                       static_cast<std::size_t>(buffer.length()));
}

std::string qpDecoded(const std::string& text, bool underscoreIsSpace = false)
{
    DataBuffer in;
    in.appendBytes(text.data(), static_cast<std::int64_t>(text.size()));
    DataBuffer out;
    quotedDecodeData(out, in, underscoreIsSpace);
    return bufferText(out);
}

std::string qpEncoded(const std::string& bytes, bool lineBreaks = true)
{
    DataBuffer out;
    quotedEncodeToBuffer(out, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                         static_cast<std::int64_t>(bytes.size()), lineBreaks);
    return bufferText(out);
}

struct QuotedCase {
    std::string input;
    std::string output;
};

TEST(QuotedPrintable, Decodes)
{
    const QuotedCase cases[] = {
        {"a=3Db", "a=b"},       {"a=\r\nb", "ab"}, {"a=\nb", "ab"}, {"a= b", "ab"}, {"x=41", "xA"},
        {"x=4", "x=4"},         {"=G1", "=G1"},    {"a=00b", "ab"}, {"a_b", "a_b"}, {"=", "="},
        {"=e9=E9", "\xe9\xe9"}, {"a=\rb", "ab"},   {"", ""},
    };
    for (const QuotedCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(qpDecoded(c.input), c.output);
    }
    EXPECT_EQ(qpDecoded("a_b", true), "a b");
}

TEST(QuotedPrintable, Encodes)
{
    const QuotedCase cases[] = {
        {"\xe9", "=e9"},
        {"a+b", "a=2bb"},
        {"x=y", "x=3dy"},
        {"1~2", "1=7e2"},
        {"\t", "=09"},
        {"?@", "?@"},
        {"a\\_", "a=5c=5f"},
        {std::string("a\0b", 3), "a=00b"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
    };
    for (const QuotedCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(qpEncoded(c.input), c.output);
    }
}

TEST(QuotedPrintable, LinesBreakAfterSeventySixColumns)
{
    EXPECT_EQ(qpEncoded(std::string(80, 'a')), std::string(76, 'a') + "=\r\n" + std::string(4, 'a'));
    EXPECT_EQ(qpEncoded(std::string(80, 'a'), false), std::string(80, 'a'));
    std::string escapes;
    for (int i = 0; i < 25; ++i)
        escapes += "=e9";
    EXPECT_EQ(qpEncoded(std::string(26, '\xe9')), escapes + "=\r\n=e9");
    EXPECT_EQ(qpEncoded(std::string(74, 'a') + "\xe9"), std::string(74, 'a') + "=\r\n=e9");
    std::string lines;
    for (int i = 0; i < 3; ++i)
        lines += std::string(70, 'b') + "\r\n";
    EXPECT_EQ(qpEncoded(lines), lines);
}

TEST(QuotedPrintable, AnyBytesSurviveEncodeAndDecode)
{
    std::string bytes;
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 256; ++b)
            bytes += static_cast<char>(b);
    }
    std::string withoutZero;
    for (char c : bytes) {
        if (c != 0)
            withoutZero += c;
    }
    EXPECT_EQ(qpDecoded(qpEncoded(bytes)), withoutZero);
    EXPECT_EQ(qpDecoded(qpEncoded(bytes, false)), withoutZero);
}

TEST(MimeType, FollowsTheFileNameEnding)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Photo.JPG", "image/jpg"},
        {"a.jpeg", "image/jpeg"},
        {"a.heic", "image/heic"},
        {"NOTES.TXT", "text/plain"},
        {"index.htm", "text/html"},
        {"page.html", "text/html"},
        {"doc.pdf", "application/pdf"},
        {"invite.ics", "application/ics"},
        {"archive.zip", "application/octet-stream"},
        {"README", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) {
        SCOPED_TRACE(name);
        UString out;
        EXPECT_EQ(test::utf8(mimeTypeForExtension(out, UString(name))), type);
    }
}

} // namespace
} // namespace pelrano
