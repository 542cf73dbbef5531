#include "core/mime/mailbox_name.h"

#include <gtest/gtest.h>

#include <string>

#include "core/support/text_helpers.h"
#include "core/text/code_page.h"

namespace pelrano {
namespace {

using test::fromUtf8;
using test::utf8;

struct MailboxCase {
    const char* name;
    int style;
    const char* encoded;
};

TEST(MailboxName, EncodesAndDecodesBack)
{
    const MailboxCase cases[] = {
        {"é", 1, "&AOk-"},
        {"é", 0, "&AOk-"},
        {"Entwürfe", 1, "Entw&APw-rfe"},
        {"a&b", 1, "a&-b"},
        {"é&", 1, "&AOk-&-"},
        {"a&b", 0, "a&ACY-b"},
        {"é&", 0, "&AOkAJg-"},
        {"\u03ff", 1, "&A,8-"},
        {"\u03ff", 0, "&A/8-"},
        {"日本語 x", 1, "&ZeVnLIqe- x"},
        {"\U0001F600", 1, "&2D3eAA-"},
    };
    for (const MailboxCase& c : cases) {
        SCOPED_TRACE(c.name);
        UString name = fromUtf8(c.name);
        EXPECT_TRUE(encodeMailboxName(name, c.style));
        EXPECT_EQ(utf8(name), c.encoded);
        EXPECT_EQ(name.getCodePage(), kCodePageBytes);
        EXPECT_EQ(decodeMailboxName(name, c.style), c.style);
        EXPECT_EQ(utf8(name), c.name);
    }
}

TEST(MailboxName, PlainNamesStayAsTheyAre)
{
    for (const char* plain : {"INBOX", "Sent Items"}) {
        UString name(plain);
        EXPECT_FALSE(encodeMailboxName(name, 1));
        EXPECT_EQ(utf8(name), plain);
    }
}

TEST(MailboxName, DecodingFindsTheStyle)
{
    UString name("&A,8-");
    EXPECT_EQ(decodeMailboxName(name, 0), 1);
    EXPECT_EQ(utf8(name), "\u03ff");
    name = "&A/8-";
    EXPECT_EQ(decodeMailboxName(name, 0), 0);
    EXPECT_EQ(utf8(name), "\u03ff");
    name = "a&-b";
    decodeMailboxName(name, 1);
    EXPECT_EQ(utf8(name), "a&b");
    name = "a&b";
    decodeMailboxName(name, 1);
    EXPECT_EQ(utf8(name), "a&b");
}

} // namespace
} // namespace pelrano
