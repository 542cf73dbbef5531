// Hostile mails end with a clear error or a bounded tree, and take time in proportion to their
// size (their speed is measured in bench/mime_bench.cpp).
#include <gtest/gtest.h>

#include <string>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "mail/mime/mime_message.h"

namespace pelrano {
namespace {

TEST(MimeHostile, HugeHeaderLineIsRefusedByName)
{
    std::string text = "Subject: " + std::string(20 * 1024 * 1024, 'x') + "\r\n\r\nbody\r\n";
    try {
        CMIMEMessage message(text.data(), static_cast<std::int64_t>(text.size()));
        FAIL() << "a 20 MB header line was taken";
    } catch (const AppException& e) {
        UString message;
        appExceptionText(message, e, UString());
        EXPECT_NE(utf8Of(message).find("1 MiB"), std::string::npos);
    }
}

TEST(MimeHostile, SubjectOfManyEncodedWordsDecodesWhole)
{
    // 200,000 words (3.4 MB) pass the 1 MiB field limit only as a field built in memory; a
    // parsed head of 60,000 words (1 MB) decodes the same way.
    for (const int words : {200000, 60000}) {
        std::string value;
        for (int i = 0; i < words; ++i)
            value += i == 0 ? "=?utf-8?B?w6k=?=" : " =?utf-8?B?w6k=?=";
        UString decoded;
        if (words > 60000) {
            CMIMEField("Subject", UString(value.c_str())).decodeValue(decoded);
        } else {
            const std::string text = "Subject: " + value + "\r\n\r\n";
            CMIMEMessage message(text.data(), static_cast<std::int64_t>(text.size()));
            message.getHeader().getDecodedField(decoded, "Subject", true);
        }
        ASSERT_EQ(decoded.length(), words);
        for (char16_t c : decoded.text())
            ASSERT_EQ(c, u'\u00e9');
    }
}

TEST(MimeHostile, ManyPartsAndEmptyBoundariesStayBounded)
{
    std::string text = "Content-Type: multipart/mixed; boundary=\"\"\r\n\r\n--\r\n--\r\nx\r\n";
    CMIMEMessage empty(text.data(), static_cast<std::int64_t>(text.size()));
    EXPECT_TRUE(empty.getParts().empty());
    text = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (int i = 0; i < 100000; ++i)
        text += "--b\r\n\r\np\r\n";
    CMIMEMessage many(text.data(), static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(many.getParts().size(), 100000u);
}

} // namespace
} // namespace pelrano
