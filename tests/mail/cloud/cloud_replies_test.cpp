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
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(listingOf(row.body), row.entries);
    }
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
