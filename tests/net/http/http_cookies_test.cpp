#include "net/http/http_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/lists/key_value_list.h"
#include "net/http/http_request.h"

namespace pelrano {
namespace {

std::string jar(HTTPProtocol& protocol)
{
    std::string out;
    KeyValueList& cookies = protocol.getCookies();
    for (std::int32_t i = 0; i < cookies.count(); ++i)
        out += std::string(i ? ";" : "") + cookies.keyAt(i).text8() + "=" + cookies.valueAt(i).text8();
    return out;
}

void store(HTTPProtocol& protocol, const std::string& fields)
{
    const std::string reply = "HTTP/1.1 200 OK\r\n" + fields + "\r\n";
    DataBuffer data;
    data.appendBytes(reply.data(), static_cast<std::int64_t>(reply.size()));
    protocol.storeResponseCookies(data);
}

struct CookieCase {
    const char* name;
    std::string fields;
    const char* jar;
};

TEST(HTTPCookieJar, StoresTheCookiesOfReplies)
{
    const std::vector<CookieCase> cases = {
        {"attributes passed over",
         "Set-Cookie: sid=abc; Path=/; Expires=Wed, 09 Jun 2021 10:18:14 GMT; HttpOnly\r\n", "sid=abc"},
        {"two in one field", "Set-Cookie: a=1, b=2\r\n", "a=1;b=2"},
        {"name in lower case", "set-cookie: a=1\r\n", ""},
        {"value with =", "Set-Cookie: t=YWJj==; Max-Age=5\r\n", "t=YWJj=="},
        {"quoted with a blank", "Set-Cookie: q=\"a b\"\r\n", "q=\"a"},
        {"several fields", "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\nSet-Cookie: a=3\r\n", "b=2;a=3"},
        {"in the body only", "\r\nSet-Cookie: a=1\r\n", ""},
    };
    for (const CookieCase& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPProtocol protocol;
        store(protocol, c.fields);
        EXPECT_EQ(jar(protocol), c.jar);
    }
}

TEST(HTTPCookieJar, KeepsOneEntryPerNameInTheOrderOfSetting)
{
    HTTPProtocol protocol;
    protocol.setCookies("a=1; b=2;c");
    EXPECT_EQ(jar(protocol), "a=1;b=2");
    protocol.setCookies("a=3");
    EXPECT_EQ(jar(protocol), "b=2;a=3");
    protocol.setCookies("");
    EXPECT_EQ(jar(protocol), "b=2;a=3");

    UString value;
    protocol.getCookie(value, "a");
    EXPECT_STREQ(value.text8(), "3");
    protocol.getCookie(value, "A");
    EXPECT_TRUE(value.isEmpty());

    HTTPProtocol expired;
    store(expired, "Set-Cookie: sid=x\r\n");
    store(expired, "Set-Cookie: sid=; Max-Age=0\r\n");
    EXPECT_EQ(jar(expired), "sid=");
    EXPECT_EQ(expired.hasCookieValues(), 0);
    EXPECT_EQ(expired.hasNoCookieValues(), 1);
    expired.clearCookies();
    EXPECT_EQ(jar(expired), "");
}

TEST(HTTPCookieJar, AFullJarTakesNoNewNamesAndAReplyIsReadUpToTheJarsSize)
{
    HTTPProtocol protocol;
    std::string many = "Set-Cookie:";
    for (std::int32_t i = 0; i < HTTPProtocol::kMaxCookies + 5; ++i)
        many += " c" + std::to_string(i) + "=" + std::to_string(i);
    store(protocol, many + "\r\n");
    ASSERT_EQ(protocol.getCookies().count(), HTTPProtocol::kMaxCookies);
    EXPECT_STREQ(protocol.getCookies().keyAt(0).text8(), "c0");
    EXPECT_EQ(protocol.getCookies().keyAt(HTTPProtocol::kMaxCookies - 1).text8(),
              "c" + std::to_string(HTTPProtocol::kMaxCookies - 1));

    UString value;
    // A reply's pairs after the first kMaxCookies are passed over, even for names the jar holds.
    store(protocol, many + " c1=again\r\nSet-Cookie: c2=again\r\n");
    protocol.getCookie(value, "c1");
    EXPECT_STREQ(value.text8(), "1");
    protocol.getCookie(value, "c2");
    EXPECT_STREQ(value.text8(), "2");

    protocol.setCookies("new=1; c0=updated");
    protocol.getCookie(value, "new");
    EXPECT_TRUE(value.isEmpty());
    protocol.getCookie(value, "c0");
    EXPECT_STREQ(value.text8(), "updated");
    EXPECT_EQ(protocol.getCookies().count(), HTTPProtocol::kMaxCookies);
}

} // namespace
} // namespace pelrano
