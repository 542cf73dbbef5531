#include "core/system/log_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/app_hooks.h"

namespace pelrano {
namespace {

std::string logEscaped(const std::u16string& text)
{
    UString peer;
    peer.adoptBuffer(std::u16string(text));
    return escapeForLog(peer).toMultiByte(kCodePageUTF8);
}

TEST(LogText, EscapesWhatCouldForgeOrHideALineAndKeepsReadableNames)
{
    struct Case {
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {u"", ""},
        {u"Holiday photo.jpg", "Holiday photo.jpg"},
        // Letters of any script stay readable.
        {u"Caf\u00E9 \u65E5\u672C \u0645\u0631\u062D\u0628\u0627",
         "Caf\u00E9 \u65E5\u672C \u0645\u0631\u062D\u0628\u0627"},
        {u"\U0001F4F7.png", "\xF0\x9F\x93\xB7.png"},
        // Line breaks cannot start a forged line.
        {u"a.pdf\nPrinting  batch=9 \"x\"", "a.pdf\\x0APrinting  batch=9 \"x\""},
        {u"a\r\nb\tc\x1B[2Jd", "a\\x0D\\x0Ab\\x09c\\x1B[2Jd"},
        {u"\x7F\x85\x9F\xA0", "\\x7F\\x85\\x9F\xC2\xA0"},
        {u"x\u2028y\u2029z", "x\\u2028y\\u2029z"},
        // A backslash is doubled, so "\x0A" typed by an app differs from an escaped line break.
        {u"C:\\x0A", "C:\\\\x0A"},
        // Direction overrides and isolates would show the line in another order.
        {u"invoice\u202Efdp.exe", "invoice\\u202Efdp.exe"},
        {u"\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069",
         "\\u200E\\u200F\\u202A\\u202B\\u202C\\u202D\\u2066\\u2067\\u2068\\u2069"},
        // A surrogate without its partner is not text.
        {std::u16string(u"a") + char16_t(0xD83D) + u"b", "a\\uD83Db"},
        {std::u16string(u"a") + char16_t(0xDCF7), "a\\uDCF7"},
        {std::u16string(1, char16_t(0xD83D)), "\\uD83D"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(logEscaped(c.in), c.out);
}

TEST(LogText, PeerTextGoesToTheLogAfterTheProgramsPrefix)
{
    std::vector<std::string> lines;
    setLogLineHook([&lines](std::string_view line, bool) { lines.emplace_back(line); });
    logPeerText("Features: ", UString("a\nb"));
    setLogLineHook({});
    EXPECT_EQ(lines, (std::vector<std::string>{"Features: a\\x0Ab"}));
}

} // namespace
} // namespace pelrano
