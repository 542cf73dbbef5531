#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "settings/preferences.h"
#include "support/settings_fixture.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

Records recordsOf(const List<UserAccess>& users)
{
    Records records;
    for (std::int32_t i = 0; i < users.count(); ++i)
        records.emplace_back(utf8(users.get(i)->userName()), utf8(users.get(i)->password()));
    return records;
}

class UserImport : public ::testing::Test {
protected:
    Records import(const std::string& bytes, bool expected = true)
    {
        const std::string path = m_folder.file("users.csv");
        test::writeWholeFile(path, bytes);
        EXPECT_EQ(Preferences::importUsers(m_users, UString(path.c_str())), expected);
        return recordsOf(m_users);
    }

    test::TempFolder m_folder;
    List<UserAccess> m_users{true, 10};
};

TEST_F(UserImport, LineShapes)
{
    const struct {
        const char* name;
        std::string bytes;
        Records records;
    } cases[] = {
        {"crlf", "anna,pw1\r\nbob,pw2\r\n", {{"anna", "pw1"}, {"bob", "pw2"}}},
        {"lf", "anna,pw1\nbob,pw2", {{"anna", "pw1"}, {"bob", "pw2"}}},
        {"cr", "anna,pw1\rbob,pw2\r", {{"anna", "pw1"}, {"bob", "pw2"}}},
        {"blank lines", "\r\n\nanna,pw1\n\n\r\nbob,pw2\n", {{"anna", "pw1"}, {"bob", "pw2"}}},
        {"comma in plain password", "anna,p,w", {{"anna", "p,w"}}},
        {"quoted with commas", "\"Smith, Anna\",\"p,w\"", {{"Smith, Anna", "p,w"}}},
        {"quoted name, plain password", "\"anna\",pw", {{"anna", "pw"}}},
        {"blank kept", "anna, pw", {{"anna", " pw"}}},
        {"header is a record", "username,password\nanna,pw", {{"username", "password"}, {"anna", "pw"}}},
        {"doubled quotes stay", "\"a\"\"b\",pw", {{"a\"\"b", "pw"}}},
        {"skipped lines", "nocomma\n,pw\nanna,\n\"\",\"\"\nbob,pw", {{"bob", "pw"}}},
        {"bom and utf-8", "\xEF\xBB\xBFj\xC3\xBCrgen,pw\nbob,pw", {{"j\xC3\xBCrgen", "pw"}, {"bob", "pw"}}},
        {"latin-1 line", "j\xFCrgen,pw", {{"j\xC3\xBCrgen", "pw"}}},
        {"utf-16 stops at its first NUL",
         std::string("\xFF\xFE"
                     "a\0,\0p\0",
                     8),
         {}},
        {"NUL ends the data", std::string("anna,pw\0bob,pw", 14), {{"anna", "pw"}}},
        {"duplicates: later wins at its place",
         "anna,old\nbob,pw\nanna,new",
         {{"bob", "pw"}, {"anna", "new"}}},
        {"names compare with case", "anna,1\nAnna,2", {{"anna", "1"}, {"Anna", "2"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(import(c.bytes), c.records) << c.name;
}

TEST_F(UserImport, ReplacesTheListOnlyWhenTheFileWasRead)
{
    m_users.append(new UserAccess(UString("old"), UString("pw")));
    EXPECT_FALSE(Preferences::importUsers(m_users, m_folder.ufile("missing.csv")));
    import("", false);
    EXPECT_EQ(recordsOf(m_users), (Records{{"old", "pw"}}));
    EXPECT_EQ(import("no usable line"), Records{});
}

TEST_F(UserImport, LargeFileWithManyDuplicates)
{
    std::string bytes;
    for (int i = 0; i < 50000; ++i)
        bytes += "user" + std::to_string(i % 25000) + ",pw" + std::to_string(i) + "\n";
    const Records records = import(bytes);
    ASSERT_EQ(records.size(), 25000u);
    EXPECT_EQ(records.front(), (std::pair<std::string, std::string>{"user0", "pw25000"}));
    EXPECT_EQ(records.back(), (std::pair<std::string, std::string>{"user24999", "pw49999"}));
}

} // namespace
} // namespace pelrano
