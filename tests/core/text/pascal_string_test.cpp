#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/text/c_string.h"
#include "core/text/pascal_string.h"

namespace pelrano {
namespace {

std::string pascalText(const unsigned char* p)
{
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

TEST(PascalStringTest, CopyAndAppendAreCutAt255)
{
    unsigned char p[kPascalBufferSize];
    const std::string long300(300, 'x');
    copyCToPascal(p, long300.c_str());
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(pascalText(p), std::string(255, 'x'));

    copyCToPascal(p, std::string(250, 'a').c_str());
    unsigned char ten[kPascalBufferSize];
    copyCToPascal(ten, "0123456789");
    appendPascal(p, ten);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(pascalText(p).substr(250), "01234");

    copyCToPascal(p, std::string(253, 'a').c_str());
    appendCToPascal(p, "xyz");
    EXPECT_EQ(pascalText(p).substr(250), "aaaxy");

    unsigned char copy[kPascalBufferSize];
    copyCToPascal(p, "abc");
    copyPascal(copy, p);
    EXPECT_EQ(pascalText(copy), "abc");
    appendCToPascal(copy, "");
    EXPECT_EQ(copy[0], 3);

    char c[kPascalBufferSize];
    copyPascalToC(c, copy);
    EXPECT_STREQ(c, "abc");
}

TEST(PascalStringTest, InPlaceConversions)
{
    unsigned char p[kPascalBufferSize] = {0, 'z', 'z'};
    EXPECT_STREQ(pascalToCInPlace(p), ""); // an empty string is left as it is
    EXPECT_EQ(p[1], 'z');

    copyCToPascal(p, "hello");
    EXPECT_STREQ(pascalToCInPlace(p), "hello");

    char text[kPascalBufferSize] = "world";
    const unsigned char* back = cToPascalInPlace(text);
    EXPECT_EQ(back[0], 5);
    EXPECT_EQ(pascalText(back), "world");

    char longText[400];
    std::memset(longText, 'q', sizeof longText - 1);
    longText[sizeof longText - 1] = 0;
    EXPECT_EQ(cToPascalInPlace(longText)[0], 255); // cut instead of a wrapped length byte
}

TEST(CStringTest, TextOwnershipAndPString)
{
    CString s;
    EXPECT_STREQ(s.GetText(), "");
    const char* block = s.GetText();
    s.SetText("");
    EXPECT_EQ(s.GetText(), block); // empty on empty keeps the same block
    s.Assign("menu item").SetText("menu item 2");
    EXPECT_STREQ(s.GetText(), "menu item 2");
    s.SetText(nullptr);
    EXPECT_STREQ(s.GetText(), "");

    unsigned char p[kPascalBufferSize];
    s.SetText(std::string(280, 'm').c_str());
    s.GetPString(p);
    EXPECT_EQ(p[0], 255);
}

} // namespace
} // namespace pelrano
