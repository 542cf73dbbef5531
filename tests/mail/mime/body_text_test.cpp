#include "mail/mime/body_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/bytes/data_buffer.h"
#include "core/parsers/html_charset.h"
#include "net/http/c_mime_header.h"

namespace pelrano {
namespace {

std::string textOf(const std::string& head, const std::string& body)
{
    CMIMEHeader header;
    header.parseMail(head.data(), static_cast<std::int64_t>(head.size()));
    DataBuffer data;
    data.appendBytes(body.data(), static_cast<std::int64_t>(body.size()));
    UString out;
    EXPECT_TRUE(bodyTextFromData(out, data, header, 0));
    return utf8Of(out);
}

TEST(BodyText, ReadsTheDeclaredCharset)
{
    const std::string meta =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
        "</head><body>caf\xc3\xa9</body></html>";
    EXPECT_NE(textOf("Content-Type: text/html\r\n", meta).find("café"), std::string::npos);
    EXPECT_NE(textOf("Content-Type: text/html; charset=iso-8859-1\r\n", meta).find("cafÃ©"),
              std::string::npos);
    EXPECT_EQ(textOf("Content-Type: text/plain; charset=windows-1251\r\n", "\xcf\xf0\xe8\xe2\xe5\xf2"),
              "Привет");
    EXPECT_EQ(textOf("Content-Type: text/plain; charset=koi8-r\r\n", "\xf0\xd2\xc9\xd7\xc5\xd4"), "Привет");
    EXPECT_EQ(textOf("Content-Type: text/plain\r\n", "caf\xc3\xa9"), "café");
    EXPECT_EQ(textOf("Content-Type: text/plain\r\n", "caf\xe9"), "café");
    EXPECT_EQ(textOf("Content-Type: text/plain; charset=x-unknown\r\n", "\xef\xbb\xbf"
                                                                        "abc"),
              "abc");
    EXPECT_EQ(textOf("Content-Type: text/plain\r\n", ""), "");
}

TEST(BodyText, MetaCharsetLimits)
{
    struct Case {
        std::string page;
        std::string charset;
    };
    const Case cases[] = {
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">", "utf-8"},
        {"<META HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"TEXT/HTML; CHARSET=KOI8-R\">", "KOI8-R"},
        {std::string(1100, ' ') + "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
         ""},
        {"<body><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">", ""},
        {"<meta http-equiv=\"Content-Type\" content=\"" + std::string(30, ' ') +
             "text/html; charset=utf-8\">",
         ""},
        {"<meta charset=\"utf-8\">", ""},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        DataBuffer page;
        page.appendBytes(c.page.data(), static_cast<std::int64_t>(c.page.size()));
        UString out;
        EXPECT_EQ(findHTMLMetaCharset(out, page), !c.charset.empty());
        EXPECT_EQ(utf8Of(out), c.charset);
    }
}

} // namespace
} // namespace pelrano
