#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/core_class.h"
#include "core/text/list.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"
#include "tests/core/support/app_error.h"

namespace pelrano {
namespace {

// An object that describes itself by a fixed set of lines, in the given order.
class Lines : public CoreClass {
public:
    explicit Lines(std::vector<std::string> lines) : m_lines(std::move(lines)) {}
    void describe(StringList& lines) const override
    {
        CoreClass::describe(lines);
        for (const std::string& line : m_lines)
            lines.append(line.c_str());
    }

private:
    std::vector<std::string> m_lines;
};

class FailingDescription : public CoreClass {
public:
    void describe(StringList& lines) const override
    {
        lines.append("partial");
        raiseUnexpectedError("test");
    }
};

std::string utf8(UString& s)
{
    return s.toMultiByte(kCodePageUTF8);
}

TEST(CoreClassTest, ToStringAndFingerprint)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool sorted;
        std::string text;
        std::string md5;
    };
    const Case cases[] = {
        {"nothing", {}, false, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"nothing sorted", {}, true, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"order kept", {"b", "a", "c"}, false, "bac", "79ec16df80b57696a03bb364410061f3"},
        {"sorted", {"b", "c", "a"}, true, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"nothing between lines", {"ab", "c"}, false, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    };
    for (const Case& c : cases) {
        const Lines object(c.lines);
        UString out("previous");
        EXPECT_EQ(utf8(object.toString(out, c.sorted)), c.text) << c.name;
        EXPECT_EQ(utf8(object.toMD5Hex(out, c.sorted)), c.md5) << c.name;
    }

    const CoreClass plain;
    UString out("previous");
    EXPECT_EQ(utf8(plain.toString(out, true)), "");
}

TEST(CoreClassTest, SortingMakesTheFingerprintOrderFree)
{
    const Lines one({"printer=A", "copies=2", "duplex=on"});
    const Lines other({"duplex=on", "printer=A", "copies=2"});
    UString a;
    UString b;
    EXPECT_EQ(utf8(one.toMD5Hex(a, true)), utf8(other.toMD5Hex(b, true)));
    EXPECT_NE(utf8(one.toMD5Hex(a, false)), utf8(other.toMD5Hex(b, false)));
}

TEST(CoreClassTest, ListsDescribeThroughTheirItems)
{
    List<CoreClass> list(true);
    list.append(new Lines({"x", "y"}));
    list.append(nullptr);
    list.append(new Lines({"z"}));
    UString out;
    EXPECT_EQ(utf8(list.toString(out, false)), "xyz");
}

TEST(CoreClassTest, FailingDescriptionPassesThrough)
{
    const FailingDescription object;
    UString out("kept");
    EXPECT_EQ(appErrorOf([&] { object.toString(out, true); }).code, 105);
    EXPECT_EQ(utf8(out), "kept");
}

} // namespace
} // namespace pelrano
