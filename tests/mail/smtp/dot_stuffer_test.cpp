#include "mail/smtp/dot_stuffer.h"

#include <gtest/gtest.h>

#include <string>

#include "core/bytes/data_buffer.h"

namespace pelrano {
namespace {

// The stuffed form computed on the whole text at once: a period that starts a line is doubled.
std::string stuffedWhole(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool lineStart = i == 0 || (i >= 2 && text[i - 2] == '\r' && text[i - 1] == '\n');
        if (lineStart && text[i] == '.')
            out += '.';
        out += text[i];
    }
    return out;
}

std::string stuffedInPieces(const std::string& text, const std::vector<std::size_t>& cuts)
{
    DotStuffer stuffer;
    DataBuffer out;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        stuffer.append(out, text.data() + from, static_cast<std::int64_t>(cut - from));
        from = cut;
    }
    stuffer.append(out, text.data() + from, static_cast<std::int64_t>(text.size() - from));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(out.length())) +
           stuffer.terminator();
}

TEST(DotStuffer, StuffsAlikeAtEverySplit)
{
    const std::string texts[] = {
        ".first\r\n.\r\n..\r\nx.y\r\n\r\n.\r\n",
        "a\r\n.b\rc\n.d\r\r\n.e", // lone CR and LF start no line
        "\r\n\r\n...\r\n.",
        ".",
    };
    for (const std::string& text : texts) {
        const std::string expected =
            stuffedWhole(text) +
            (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n" ? ".\r\n" : "\r\n.\r\n");
        EXPECT_EQ(stuffedInPieces(text, {}), expected) << text;
        for (std::size_t a = 0; a <= text.size(); ++a) {
            EXPECT_EQ(stuffedInPieces(text, {a}), expected) << text << " cut at " << a;
            for (std::size_t b = a; b <= text.size(); ++b)
                ASSERT_EQ(stuffedInPieces(text, {a, b}), expected) << text << " cut at " << a << ", " << b;
        }
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i < text.size(); ++i)
            everyByte.push_back(i);
        EXPECT_EQ(stuffedInPieces(text, everyByte), expected) << text << " a byte at a time";
    }
}

TEST(DotStuffer, EndsTheDataWithoutAnExtraEmptyLine)
{
    EXPECT_EQ(stuffedInPieces("a\r\n", {}), "a\r\n.\r\n");
    EXPECT_EQ(stuffedInPieces("a\r\n", {2}), "a\r\n.\r\n") << "the CR LF split across chunks";
    EXPECT_EQ(stuffedInPieces("a\r\nb", {}), "a\r\nb\r\n.\r\n");
    EXPECT_EQ(stuffedInPieces("a\n", {}), "a\n\r\n.\r\n") << "a lone LF ends no line";
}

} // namespace
} // namespace pelrano
