// The one resolver of app paths in the shared folder: a table of accepted and refused texts.
#include <gtest/gtest.h>

#include "core/text/app_exception.h"
#include "server/files/shared_path.h"

namespace pelrano::testing {
namespace {

UString wideText(const std::u16string& text)
{
    UString out;
    out.assignWide(text.data(), static_cast<std::int64_t>(text.size()));
    return out;
}

TEST(SharedPathTest, ResolvesEveryFormFromTheSharedFolderOrRefusesIt)
{
    struct Case {
        std::u16string text;
        SharedPathUse use;
        const char* resolved; // null: refused with 105
    };
    const std::u16string longName(256, u'a');
    const std::u16string longestName(255, u'b');
    const std::string longestUtf8(255, 'b');
    std::u16string longPath;
    while (longPath.size() <= 4096)
        longPath += u"abcdefgh/";
    const Case cases[] = {
        {u"", SharedPathUse::Folder, ""},
        {u"/", SharedPathUse::Folder, ""},
        {u"Photos", SharedPathUse::Folder, "Photos"},
        {u"/Photos", SharedPathUse::Folder, "Photos"},
        {u"Photos/", SharedPathUse::Folder, "Photos"},
        {u"Photos//Trip", SharedPathUse::Folder, "Photos/Trip"},
        {u"\\Photos\\Trip\\a.jpg", SharedPathUse::Entry, "Photos/Trip/a.jpg"},
        {u"a\\b/c", SharedPathUse::Entry, "a/b/c"},
        {u"..x/y..", SharedPathUse::Entry, "..x/y.."},
        {u".hidden", SharedPathUse::Entry, ".hidden"},
        {u"link.lnk/a", SharedPathUse::Entry, "link.lnk/a"},
        {u"\u00E9t\u00E9/\u65E5.txt", SharedPathUse::Entry, "\xC3\xA9t\xC3\xA9/\xE6\x97\xA5.txt"},
        {longestName, SharedPathUse::Entry, longestUtf8.c_str()},
        {u"", SharedPathUse::Entry, nullptr},
        {u"//", SharedPathUse::Entry, nullptr},
        {u"..", SharedPathUse::Folder, nullptr},
        {u"../canary", SharedPathUse::Entry, nullptr},
        {u"..\\canary", SharedPathUse::Entry, nullptr},
        {u"a/../../canary", SharedPathUse::Entry, nullptr},
        {u"a/./b", SharedPathUse::Entry, nullptr},
        {u".", SharedPathUse::Folder, nullptr},
        // Text ends at a NUL before it reaches the resolver: what follows never counts.
        {std::u16string(u"a\0/../b", 7), SharedPathUse::Entry, "a"},
        {u"a\nb", SharedPathUse::Entry, nullptr},
        {u"a\x7F", SharedPathUse::Entry, nullptr},
        {longName, SharedPathUse::Entry, nullptr},
        {longPath, SharedPathUse::Folder, nullptr},
    };
    for (const Case& c : cases) {
        const UString text = wideText(c.text);
        SCOPED_TRACE(utf8Of(text).substr(0, 40));
        try {
            const SharedPath path = resolveSharedPath(text, c.use);
            ASSERT_NE(c.resolved, nullptr) << "accepted as " << path.text();
            EXPECT_EQ(path.text(), c.resolved);
        } catch (const AppException& error) {
            EXPECT_EQ(c.resolved, nullptr) << "refused";
            EXPECT_EQ(error.code, kErrUnexpected);
        }
    }
}

TEST(SharedPathTest, ANewNameIsOneName)
{
    EXPECT_EQ(sharedEntryName(UString("b.txt")), "b.txt");
    for (const char* refused : {"x/y", "x\\y", "", "..", ".", "/b"}) {
        try {
            sharedEntryName(UString(refused));
            ADD_FAILURE() << refused << " taken";
        } catch (const AppException& error) {
            EXPECT_EQ(error.code, kErrUnexpected) << refused;
        }
    }
}

} // namespace
} // namespace pelrano::testing
