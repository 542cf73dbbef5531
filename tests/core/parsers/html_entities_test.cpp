// Character references: a table of edge cases, every named reference against Python's
// html.entities.html5, and numeric references against Python's html.unescape.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/parsers/html_entities.h"
#include "core/support/data_test_support.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// Decodes in place inside a buffer that is filled and read back by length, not by terminator, so a
// NUL in the text cuts off neither the input nor the result.
std::string referencesDecoded(const std::string& text)
{
    CharString buffer;
    buffer.assignBytes(text.data(), static_cast<std::int32_t>(text.size()));
    decodeCharacterReferences(buffer);
    return std::string(buffer.c_str(), static_cast<std::size_t>(buffer.length()));
}

// The rows fix what is decoded and what stays as written. A legacy name may go without ";" at a
// blank but not before a letter, so &ampx stays; a numeric reference needs its ";" and a value
// other than 0. Values 128 to 159 follow the Windows-1252 mapping of HTML, so 128 gives the euro
// sign. Control characters and noncharacters vanish, while surrogates and values above 0x10FFFF
// become U+FFFD, even with 38 digits, which would overflow an integer. Decoded output is not
// decoded again.
TEST(HtmlEntities, DecodesReferencesAndLeavesTheRestAsWritten)
{
    const struct {
        const char* input;
        const char* expected;
    } kCases[] = {
        {"a&amp;b", "a&b"},
        {"&amp x", "& x"},
        {"&amp;x", "&x"},
        {"&ampx", "&ampx"},
        {"&#65;", "A"},
        {"&#x41;", "A"},
        {"&#X41;", "A"},
        {"&#x20AC;", "\xE2\x82\xAC"},
        {"&#0000065;", "A"},
        {"&#;", "&#;"},
        {"&#x;", "&#x;"},
        {"&#0;", "&#0;"},
        {"&#x0;", "&#x0;"},
        {"&#65", "&#65"},
        {"&#65 x", "&#65 x"},
        {"&#6a;", "&#6a;"},
        {"&#xG1;", "&#xG1;"},
        {"&nbsp;", "\xC2\xA0"},
        {"&Afr;", "\xF0\x9D\x94\x84"},
        {"&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"},
        {"&AMP;&LT;", "&<"},
        {"&Amp;", "&Amp;"},
        {"&bogus;", "&bogus;"},
        {"&", "&"},
        {"&&amp;&", "&&&"},
        {"&#128;", "\xE2\x82\xAC"},
        {"&#x9F;", "\xC5\xB8"},
        {"&#x81;", "\xC2\x81"},
        {"&#13;", "\r"},
        {"a&#1;b&#x7F;c&#xFFFE;d&#xFDD0;e", "abcde"},
        {"&#xD800;", "\xEF\xBF\xBD"},
        {"&#x110000;", "\xEF\xBF\xBD"},
        {"&#99999999999999999999999999999999999999;", "\xEF\xBF\xBD"},
        {"&#x10FFFD;", "\xF4\x8F\xBF\xBD"},
        {"x &lt;p&gt; y", "x <p> y"},
        {"&abcdefghijklmnopqrstuvwxyzabcdefgh;", "&abcdefghijklmnopqrstuvwxyzabcdefgh;"},
        {"&CounterClockwiseContourIntegral;x", "\xE2\x88\xB3x"},
        {"&amp;&amp;amp;", "&&amp;"},
        {"caf\xC3\xA9 &eacute;", "caf\xC3\xA9 \xC3\xA9"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(referencesDecoded(c.input), c.expected) << c.input;
}

TEST(HtmlEntities, KeepsBytesAfterANul)
{
    // The explicit length of 7 is needed because a plain literal would end at the NUL and leave
    // only the "a". The four bytes of the reference shrink to one, so 7 bytes become 4.
    const std::string input("a\0&lt;b", 7);
    EXPECT_EQ(referencesDecoded(input), std::string("a\0<b", 4));
}

TEST(HtmlEntities, TableHoldsTheNamesOfHtml)
{
    std::int32_t withSemicolon = 0;
    std::size_t longest = 0;
    for (std::int32_t i = 0; i < kHtmlEntityCount; ++i) {
        const std::string name = kHtmlEntities[i].name;
        withSemicolon += name.back() == ';' ? 1 : 0;
        longest = std::max(longest, name.size());
        // Each legacy name without ";" is the same reference as the one with it.
        if (name.back() != ';') {
            // The length passed counts the added ";" as part of the name.
            const HtmlEntity* full =
                findHtmlEntity((name + ";").c_str(), static_cast<std::int32_t>(name.size() + 1));
            // Stops the test here, since the next check reads through the pointer.
            ASSERT_NE(full, nullptr) << name;
            EXPECT_STREQ(full->utf8, kHtmlEntities[i].utf8) << name;
        }
    }
    // Of the 2231 names 2125 end in ";", which leaves 106 legacy names without it.
    EXPECT_EQ(kHtmlEntityCount, 2231);
    EXPECT_EQ(withSemicolon, 2125);
    // The length counts the ";", as in CounterClockwiseContourIntegral; with its 31 letters.
    EXPECT_EQ(longest, 32u);
}

TEST(HtmlEntities, EveryNameDecodesAsPythonsTableSays)
{
    // Prints one line for each name: the name, a space, and its UTF-8 bytes in hex. Hex is needed
    // because some names stand for a line feed or a tab, which would break the splitting below.
    const std::string listing = test::commandOutput(
        "/usr/bin/python3 -c 'import html.entities as e\n"
        "for k, v in sorted(e.html5.items()): print(k, v.encode(\"utf-8\").hex().upper())'");
    ASSERT_FALSE(listing.empty());
    std::size_t names = 0;
    std::size_t from = 0;
    while (from < listing.size()) {
        std::size_t end = listing.find('\n', from);
        // A last line without a line feed runs to the end of the listing, and the step past it
        // then ends the loop.
        if (end == std::string::npos)
            end = listing.size();
        const std::string line = listing.substr(from, end - from);
        from = end + 1;
        const std::size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        const std::string name = line.substr(0, space);
        // Here the text ends right after the name, which also has to end a legacy name.
        EXPECT_EQ(test::hexOf(referencesDecoded("&" + name)), line.substr(space + 1)) << name;
        // Inside text, with the run ended by a blank (a name without ";") or by its ";".
        EXPECT_EQ(test::hexOf(referencesDecoded("<&" + name + " >")),
                  test::hexOf("<") + line.substr(space + 1) + test::hexOf(" >"))
            << name;
        ++names;
    }
    // Together with the checks above, equal counts mean that the table has neither gaps nor extra
    // names.
    EXPECT_EQ(names, static_cast<std::size_t>(kHtmlEntityCount));
}

TEST(HtmlEntities, NumericReferencesDecodeAsPythonDoes)
{
    // The seed is fixed, so a failing reference comes up again on the next run.
    std::mt19937 random(68);
    std::uniform_int_distribution<std::uint32_t> plane(0, 0x10FFFF);
    std::uniform_int_distribution<std::uint32_t> low(1, 0x3FF);
    std::uniform_int_distribution<std::uint32_t> beyond(0x110000, 0x7FFFFFFF);
    std::uniform_int_distribution<int> pick(0, 9);
    std::string lines;
    std::vector<std::string> references;
    for (int i = 0; i < 20000; ++i) {
        const int kind = pick(random);
        // Kinds 0 to 3 draw low values, where the control characters and the remapped range lie, 4
        // to 8 draw from all of Unicode, and 9 draws past its end.
        std::uint32_t value = kind < 4 ? low(random) : kind < 9 ? plane(random) : beyond(random);
        // Zero is avoided because the two sides differ on it: this decoder leaves &#0; as written,
        // while Python gives U+FFFD.
        if (value == 0)
            value = 1;
        char reference[32];
        // Kinds 0, 3, 6 and 9 are written in decimal, so values past the end of Unicode, kind 9,
        // come in decimal only. The others alternate between the two cases of the hex prefix and
        // digits.
        if (kind % 3 == 0) {
            std::snprintf(reference, sizeof reference, "&#%u;", value);
        } else {
            std::snprintf(reference, sizeof reference, kind % 3 == 1 ? "&#x%X;" : "&#X%x;", value);
        }
        references.push_back(reference);
        lines += std::string(reference) + "\n";
    }
    test::TempFolder folder;
    test::writeWholeFile(folder.file("refs.txt"), lines);
    // One answer for each input line, in the same order, again in hex so that a decoded line end
    // cannot split an answer.
    const std::string python = test::commandOutput(
        "/usr/bin/python3 -c 'import html, sys\n"
        "for line in open(sys.argv[1]): print(html.unescape(line.rstrip(\"\\n\")).encode(\"utf-8\", "
        "\"surrogatepass\").hex().upper())' '" +
        folder.file("refs.txt") + "'");
    std::size_t from = 0;
    for (const std::string& reference : references) {
        const std::size_t end = python.find('\n', from);
        ASSERT_NE(end, std::string::npos);
        // A dropped character gives an empty line, which must match an empty result.
        EXPECT_EQ(test::hexOf(referencesDecoded(reference)), python.substr(from, end - from)) << reference;
        from = end + 1;
    }
}

} // namespace
} // namespace pelrano
