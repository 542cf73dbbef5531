#include "mail/cloud/cloud_replies.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/crypto/aes_cipher.h"
#include "core/errors/c_exception.h"
#include "core/support/text_helpers.h"
#include "core/text/app_exception.h"
#include "core/text/c_numbers.h"
#include "core/text/code_page.h"
#include "core/text/ustring.h"
#include "settings/admin/server_limits.h"
#include "support/scoped_locale.h"

namespace pelrano {
namespace {

DataBuffer cloudBody(const std::string& bytes)
{
    DataBuffer body;
    body.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return body;
}

// "name|time|size" per file.
std::vector<std::string> listingOf(const std::string& bytes)
{
    DataBuffer body = cloudBody(bytes);
    FileDetailsList files;
    parseCloudListing(files, body, ServerLimits().cloudListingBytes);
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < files.count(); ++i) {
        const FileDetails& file = *files.get(i);
        std::string time = writeCNumber(file.modificationTime, 6);
        out.push_back(test::utf8(file.name) + "|" + time.substr(0, time.find('.') + 2) + "|" +
                      std::to_string(file.size));
    }
    return out;
}

TEST(CloudReplies, ListingLinesBecomeFilesUntilTheFirstMalformedLine)
{
    const struct {
        const char* what;
        std::string body;
        std::vector<std::string> entries;
    } rows[] = {
        {"empty body", "", {}},
        {"one file", "a.mevpl\tf\t1.5\t42\n", {"a.mevpl|1.5|42"}},
        {"folders, by any other kind, are passed over",
         "d1\td\nd2\tF\nd3\tfile\nd4\t\na\tf\t1\t1\n",
         {"a|1.0|1"}},
        {"CR LF line ends", "a\tf\t1.5\t42\r\nd\td\r\nb\tf\t2\t3\r\n", {"a|1.5|42", "b|2.0|3"}},
        {"file line of two fields ends the listing", "a\tf\t1\t1\nb\tf\nc\tf\t1\t1\n", {"a|1.0|1"}},
        {"the same line with CR is a folder", "b\tf\r\nc\tf\t1\t1\n", {"c|1.0|1"}},
        {"file line of three fields ends too", "b\tf\t1\nc\tf\t1\t1\n", {}},
        {"blank line ends the listing", "a\tf\t1\t1\n\nb\tf\t1\t1\n", {"a|1.0|1"}},
        {"line without TAB ends the listing", "a\td\nplain\nb\tf\t1\t1\n", {}},
        {"last line without LF", "a\td\nb\tf\t2\t3", {"b|2.0|3"}},
        {"fields past the fourth ignored", "a\tf\t1.5\t42\textra\tmore\n", {"a|1.5|42"}},
        {"paths, repeats and empty names kept",
         "/Pelrano/x\tf\t1\t1\n/Pelrano/x\tf\t1\t1\n.\td\n\tf\t2\t2\n",
         {"/Pelrano/x|1.0|1", "/Pelrano/x|1.0|1", "|2.0|2"}},
        {"UTF-8 names", "\xc3\xa9t\xc3\xa9\tf\t1\t1\n", {"\xc3\xa9t\xc3\xa9|1.0|1"}},
        {"not UTF-8: one character per byte", "\xe9t\xe9\tf\t1\t1\n", {"\xc3\xa9t\xc3\xa9|1.0|1"}},
        {"byte-order mark dropped",
         "\xef\xbb\xbf"
         "a\tf\t1\t1\n",
         {"a|1.0|1"}},
        {"UTF-16 after its mark",
         std::string("\xff\xfe"
                     "a\0\t\0f\0\t\0\xe9\0\t\0"
                     "1\0\n\0",
                     18),
         {"a|0.0|1"}},
        {"a 0 byte ends the text",
         std::string("a\tf\t1\t1\nb\tf\t2\t2\0\nc\tf\t3\t3\n", 25),
         {"a|1.0|1", "b|2.0|2"}},
        {"UTF-16 big-endian, a 0 unit ends the text",
         std::string("\xfe\xff\0a\0\t\0f\0\t\0"
                     "2\0\t\0"
                     "3\0\n\0b\0\t\0f\0\t\0"
                     "4\0\t\0"
                     "5\0\0\0\n",
                     36),
         {"a|2.0|3", "b|4.0|5"}},
        {"UTF-16: an odd last byte dropped, a second mark dropped too",
         std::string("\xff\xfe\xff\xfe"
                     "a\0\t\0f\0\t\0"
                     "1\0\t\0"
                     "2\0x",
                     19),
         {"a|1.0|2"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(listingOf(row.body), row.entries);
    }
}

// The lines of the listing's text as the program decodes a whole text (UString of the body), cut
// at LF: what the lines read piece by piece must equal.
std::vector<std::u16string> wholeTextLines(const std::string& bytes)
{
    DataBuffer body = cloudBody(bytes);
    const std::u16string text = UString(body).text();
    std::vector<std::u16string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t lf = text.find(u'\n', start);
        lines.push_back(text.substr(start, lf == std::u16string::npos ? std::u16string::npos : lf - start));
        if (lf == std::u16string::npos)
            return lines;
        start = lf + 1;
    }
}

std::vector<std::u16string> linesInPieces(const std::string& text, std::int32_t page,
                                          const std::vector<std::size_t>& cuts)
{
    std::vector<std::u16string> lines;
    CloudListingLines reader(page, [&](std::u16string_view line) {
        lines.emplace_back(line);
        return true;
    });
    std::size_t at = 0;
    for (const std::size_t cut : cuts) {
        reader.read(text.data() + at, cut - at);
        at = cut;
    }
    reader.read(text.data() + at, text.size() - at);
    reader.finish();
    return lines;
}

std::string utf16Of(const std::u16string& text, bool bigEndian)
{
    std::string out = bigEndian ? "\xfe\xff" : "\xff\xfe";
    for (const char16_t c : text) {
        const char high = static_cast<char>(c >> 8);
        const char low = static_cast<char>(c & 0xFF);
        out += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

TEST(CloudReplies, ListingLinesReadInPiecesCutAnywhereAreTheWholeTextsLines)
{
    // Names with a surrogate pair (U+1F5A8) and with a character whose units hold an LF byte
    // (U+0A0A, U+010A), CR LF and LF line ends, a folder line, and a last line without LF.
    const std::u16string listing = u"/Pelrano/\U0001F5A8 a.mevpl\tf\t1.5\t42\r\n"
                                   u"\u0A0A\u010A\td\n"
                                   u"b\U0001F5A8\tf\t2\t7\n"
                                   u"c\tf\t3\t9";
    const std::vector<std::string> entries = {"/Pelrano/\xf0\x9f\x96\xa8 a.mevpl|1.5|42",
                                              "b\xf0\x9f\x96\xa8|2.0|7", "c|3.0|9"};
    const struct {
        const char* what;
        std::string body;
        std::int32_t page;
        std::size_t markLength;
    } rows[] = {
        {"UTF-16 little-endian", utf16Of(listing, false), kCodePageUTF16LE, 2},
        {"UTF-16 big-endian", utf16Of(listing, true), kCodePageUTF16BE, 2},
        {"UTF-8", utf8Of(UString(listing.c_str())), kCodePageUTF8, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(listingOf(row.body), entries);
        const std::vector<std::u16string> whole = wholeTextLines(row.body);
        const std::string text = row.body.substr(row.markLength);
        ASSERT_EQ(linesInPieces(text, row.page, {}), whole);
        // Two pieces cut at every byte: inside a unit, between the units of a surrogate pair,
        // inside a UTF-8 sequence, at and around the line ends.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            ASSERT_EQ(linesInPieces(text, row.page, {cut}), whole);
        }
        // One byte per piece.
        std::vector<std::size_t> everyByte;
        for (std::size_t cut = 1; cut < text.size(); ++cut)
            everyByte.push_back(cut);
        EXPECT_EQ(linesInPieces(text, row.page, everyByte), whole);
    }
}

TEST(CloudReplies, AListingKeepsOnlyTheFilesItsReaderKeeps)
{
    DataBuffer body = cloudBody("a\tf\t1.5\t42\nsub\td\nb\tf\t2\t7\nc\tf\t3\t9\n");
    FileDetailsList files;
    std::vector<std::string> offered;
    parseCloudListing(files, body, ServerLimits().cloudListingBytes,
                      [&](std::u16string_view name, std::int64_t size, double time) {
                          offered.push_back(test::utf8(UString(std::u16string(name))) + "|" +
                                            writeCNumber(time, 1) + "|" + std::to_string(size));
                          return name == u"b";
                      });
    EXPECT_EQ(offered, (std::vector<std::string>{"a|1.5|42", "b|2.0|7", "c|3.0|9"}));
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(test::utf8(files.get(0)->name), "b");
    EXPECT_EQ(files.get(0)->size, 7);
}

TEST(CloudReplies, ListingNumbersReadAsFarAsTheyFit)
{
    const struct {
        const char* field;
        double time;
        std::int64_t size;
    } rows[] = {
        {"42", 42, 42},
        {"  -1", -1, -1},
        {"12abc", 12, 12},
        {"abc", 0, 0},
        {"", 0, 0},
        {"+7", 7, 7},
        {"2147483647", 2147483647.0, 2147483647},
        {"2147483648", 2147483648.0, 2147483647},
        {"99999999999999999999", 1e20, 2147483647},
        {"-2147483648", -2147483648.0, -2147483648LL},
        {"-99999999999", -99999999999.0, -2147483648LL},
        {"1.5e3x", 1500, 1},
        {"1e", 1, 1},
        {".5", 0.5, 0},
        {"-.", 0, 0},
        {"inf", 0, 0},
        {"0x10", 0, 0},
        {"12\r", 12, 12},
    };
    for (const char* name : {"C", "de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        const test::ScopedLocale locale(name);
        ASSERT_TRUE(locale.ok()) << name << " is not installed (scripts/deps.sh generates it)";
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.field) + " under " + name);
            const std::u16string field = test::fromUtf8(row.field).text();
            EXPECT_DOUBLE_EQ(readCloudListingTime(field), row.time);
            EXPECT_EQ(readCloudListingSize(field), row.size);
        }
    }
}

TEST(CloudReplies, FetchedFileDeciphersUnderThePasswordAndSendResultKeepsTheBodyWhole)
{
    const std::string plain = "job file bytes";
    std::string cipher;
    aesEncryptBytes(
        [&](const std::uint8_t* b, std::size_t n) { cipher.append(reinterpret_cast<const char*>(b), n); },
        plain.data(), static_cast<std::int64_t>(plain.size()), "account password");
    DataBuffer body = cloudBody(cipher);
    DataBuffer out;
    decipherCloudFile(out, body, UString("account password"), ServerLimits().cloudFileBytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(out.length())),
              plain);

    for (const std::string& bad : {cipher.substr(0, 15), std::string()}) {
        DataBuffer badBody = cloudBody(bad);
        EXPECT_THROW(
            decipherCloudFile(out, badBody, UString("account password"), ServerLimits().cloudFileBytes),
            CException);
    }

    DataBuffer sent = cloudBody("/Pelrano/Pelrano Info (1.0) [AAAAAQAAAAI=].mevpl\r\n");
    const FileDetails result = cloudSendResult(sent);
    EXPECT_EQ(test::utf8(result.name), "/Pelrano/Pelrano Info (1.0) [AAAAAQAAAAI=].mevpl\r\n");
    EXPECT_EQ(result.size, 0);
    EXPECT_EQ(result.modificationTime, 0);
    DataBuffer empty;
    EXPECT_TRUE(cloudSendResult(empty).name.isEmpty());
}

TEST(CloudReplies, BodiesPastTheirBoundAreRefusedUnread)
{
    std::string cipher;
    aesEncryptBytes(
        [&](const std::uint8_t* b, std::size_t n) { cipher.append(reinterpret_cast<const char*>(b), n); },
        "0123456789abcdefghijklmnopqrstuv", 32, "pw");
    ASSERT_EQ(cipher.size(), 48u);
    const std::string listing = "/Pelrano/a.mevpl\tf\t1.0\t7\n"; // 25 bytes
    const struct {
        const char* what;
        bool file;
        std::int64_t bound;
        bool refused;
    } rows[] = {
        {"a listing at its bound", false, 25, false},
        {"a listing past its bound", false, 24, true},
        {"a file at its bound", true, 48, false},
        {"a file past its bound", true, 47, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        DataBuffer body = cloudBody(row.file ? cipher : listing);
        FileDetailsList files;
        DataBuffer out = cloudBody("kept");
        try {
            if (row.file)
                decipherCloudFile(out, body, UString("pw"), row.bound);
            else
                parseCloudListing(files, body, row.bound);
            EXPECT_FALSE(row.refused);
        } catch (const AppException& e) {
            EXPECT_TRUE(row.refused);
            EXPECT_EQ(e.code, kErrInvalidFormat);
        }
        // A refused body leaves the results as they were.
        EXPECT_EQ(files.count(), !row.file && !row.refused ? 1 : 0);
        EXPECT_EQ(out.length(), row.file && !row.refused ? 32 : 4);
    }
}

} // namespace
} // namespace pelrano
