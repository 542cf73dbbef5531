/*
 * Checks how file names are cleaned, cut to 255 bytes, numbered, and made unique in a real folder.
 * The first tests work on text alone and compare results as UTF-8, because the limit counts bytes.
 * The later ones create files in a temporary folder, so that a name is taken or free on disk.
 * Numbering builds on cleaning, and the unique names build on both, which is why the same rules
 * show up again in each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/support/data_test_support.h"
#include "core/support/external_tool.h"
#include "core/support/text_helpers.h"
#include "core/system/file_names.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

using test::fromUtf8;
using test::utf8;

using test::TempFolder;
using test::writeWholeFile;

TEST(FileNamesTest, SanitizeTable)
{
    // `unchanged` is the expected return value, not a plain comparison of the texts: replacing a
    // slash by a dash or double quotes by single ones still returns true, while dropping a
    // character returns false. A name left with nothing becomes one space, but an empty input
    // stays empty.
    const struct {
        std::string in;
        bool allowLeadingDot;
        std::string out;
        bool unchanged;
    } cases[] = {
        {"report.pdf", false, "report.pdf", true},
        {"???", false, " ", false},
        {"a/b", false, "a-b", true},
        {"say \"hi\"", false, "say 'hi'", true},
        {".profile", true, ".profile", true},
        {".profile", false, "profile", false},
        {"..x", false, "x", false},
        {".", true, " ", false},
        {"..", true, " ", false},
        {"...", false, " ", false},
        {"a\tb\x01", false, "ab", false},
        {"a:b|c;d<e>f?g*h\\i", false, "abcdefghi", false},
        {"caf\xC3\xA9 \xE2\x82\xAC.txt", false, "caf\xC3\xA9 \xE2\x82\xAC.txt", true},
        {"", false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        UString name = fromUtf8(c.in);
        EXPECT_EQ(sanitizeFileName(name, c.allowLeadingDot), c.unchanged);
        EXPECT_EQ(utf8(name), c.out);
        // The variant that writes to a separate string must agree with the in-place one in both
        // result and text.
        UString out;
        EXPECT_EQ(makeValidFileName(out, fromUtf8(c.in), c.allowLeadingDot), c.unchanged);
        EXPECT_EQ(utf8(out), c.out);
    }
    // The slash and the double quote are refused here as well, although cleaning replaces them
    // instead of dropping them.
    for (const char16_t c : {u':', u'|', u';', u'<', u'>', u'?', u'*', u'"', u'/', u'\\', u'\0', u'\x1F'})
        EXPECT_FALSE(isValidFileNameChar(c)) << int(c);
    for (const char16_t c : {u' ', u'.', u'-', u'\u00E9', u'\u4E2D'})
        EXPECT_TRUE(isValidFileNameChar(c)) << int(c);
}

TEST(FileNamesTest, LongNamesAreCutToTheByteLimitKeepingTheExtension)
{
    // 304 bytes come in; the four of ".txt" are kept, which leaves 251 for the stem.
    UString ascii = fromUtf8(std::string(300, 'a') + ".txt");
    EXPECT_FALSE(sanitizeFileName(ascii, false));
    EXPECT_EQ(utf8(ascii), std::string(251, 'a') + ".txt");

    // Two bytes per character on disk: the limit counts bytes, not characters.
    std::string accents;
    for (int i = 0; i < 200; ++i)
        accents += "\xC3\xA9";
    UString wide = fromUtf8(accents + ".pdf");
    EXPECT_FALSE(sanitizeFileName(wide, false));
    const std::string cut = utf8(wide);
    EXPECT_LE(cut.size(), 255u);
    // 251 bytes are left for the stem, but a character takes two, so 125 of them (250 bytes) fit
    // and the name ends up at 254.
    EXPECT_EQ(cut, accents.substr(0, 250) + ".pdf");

    // A character outside the BMP is never split.
    std::string emoji = "a";
    for (int i = 0; i < 70; ++i)
        emoji += "\xF0\x9F\x98\x80";
    UString astral = fromUtf8(emoji);
    EXPECT_FALSE(sanitizeFileName(astral, false));
    // The leading "a" puts the four-byte characters off the limit: 1 + 63 * 4 is 253, and one more
    // would make 257.
    EXPECT_EQ(utf8(astral), emoji.substr(0, 1 + 63 * 4));

    // An extension too long to keep: the whole name is cut.
    UString longExtension = fromUtf8("a." + std::string(300, 'x'));
    sanitizeFileName(longExtension, false);
    EXPECT_EQ(utf8(longExtension), "a." + std::string(253, 'x'));
}

TEST(FileNamesTest, NumberedCandidates)
{
    UString out;
    // A counter of 0 starts at 2, and after each call it holds the next number to try: 2 and 3 are
    // used here, so 4 is left.
    int counter = 0;
    nextNumberedFileName(out, UString("photo.jpg"), counter, nullptr);
    EXPECT_EQ(utf8(out), "photo-2.jpg");
    nextNumberedFileName(out, UString("photo.jpg"), counter, nullptr);
    EXPECT_EQ(utf8(out), "photo-3.jpg");
    EXPECT_EQ(counter, 4);

    // A counter already set is used as it is, and the given separator replaces the default dash.
    counter = 7;
    nextNumberedFileName(out, UString("notes"), counter, " ");
    EXPECT_EQ(utf8(out), "notes 7");
    counter = 2;
    nextNumberedFileName(out, UString(".profile"), counter, nullptr);
    // The name is cleaned before it is numbered, so the leading dot is gone.
    EXPECT_EQ(utf8(out), "profile-2");
    counter = 2;
    nextNumberedFileName(out, UString("a?b.tar.gz"), counter, nullptr);
    // The number goes before the last extension only, and the question mark is dropped.
    EXPECT_EQ(utf8(out), "ab.tar-2.gz");

    // A name at the limit still fits after numbering.
    counter = 12;
    nextNumberedFileName(out, fromUtf8(std::string(251, 'n') + ".txt"), counter, "-");
    // "-12" and ".txt" take 7 bytes, so the stem shrinks from 251 to 248.
    EXPECT_EQ(utf8(out), std::string(248, 'n') + "-12.txt");
    counter = 2;
    nextNumberedFileName(out, fromUtf8(std::string(255, 'n')), counter, "-");
    // Without an extension only the two bytes of "-2" are taken from the name.
    EXPECT_EQ(utf8(out), std::string(253, 'n') + "-2");
}

TEST(FileNamesTest, UniqueNamesInAFolder)
{
    TempFolder folder;
    writeWholeFile(folder.file("report.pdf"), "1");
    const UString folderPath(folder.path().c_str());

    UString name("report.pdf");
    // The plain name is taken, so numbering starts at 2 with a space as separator.
    uniqueFileName(name, folderPath, " ", false);
    EXPECT_EQ(utf8(name), "report 2.pdf");

    // With the default dash, number 2 is now taken too, and the search goes on to 3.
    writeWholeFile(folder.file("report-2.pdf"), "2");
    name = "report.pdf";
    uniqueFileName(name, folderPath, nullptr, false);
    EXPECT_EQ(utf8(name), "report-3.pdf");

    // A free name stays without a number; the folder may end in a slash.
    name = "free.pdf";
    uniqueFileName(name, UString((folder.path() + "/").c_str()), nullptr, false);
    EXPECT_EQ(utf8(name), "free.pdf");

    // A cleaned name is checked too, and numbered when the cleaned form is taken.
    writeWholeFile(folder.file("ab.txt"), "3");
    name = "a:b.txt";
    uniqueFileName(name, folderPath, nullptr, false);
    EXPECT_EQ(utf8(name), "ab-2.txt");
    name = "c?d.txt";
    uniqueFileName(name, folderPath, nullptr, false);
    // The cleaned name is free here, so it gets no number.
    EXPECT_EQ(utf8(name), "cd.txt");
}

TEST(FileNamesTest, UniqueFilePath)
{
    TempFolder folder;
    writeWholeFile(folder.file("a.dat.tmp"), "");
    UString path((folder.file("a.dat.tmp")).c_str());
    uniqueFilePath(path, nullptr, false);
    // The number goes before ".tmp", the last extension, and not before ".dat".
    EXPECT_EQ(utf8(path), folder.file("a.dat-2.tmp"));

    UString fresh((folder.file("b?.dat")).c_str());
    uniqueFilePath(fresh, nullptr, false);
    // The folder part comes back as given, and just the name is cleaned.
    EXPECT_EQ(utf8(fresh), folder.file("b.dat"));

    // Without a folder the whole text is the name, in the current folder.
    UString bare("no-such-file-here.txt");
    uniqueFilePath(bare, nullptr, false);
    EXPECT_EQ(utf8(bare), "no-such-file-here.txt");
}

} // namespace
} // namespace pelrano
