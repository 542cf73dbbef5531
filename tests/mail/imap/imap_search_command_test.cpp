#include "mail/imap/imap_search_command.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/search/search_field.h"
#include "core/text/app_exception.h"
#include "core/text/code_page.h"

namespace pelrano {
namespace {

struct SearchCriterionRow {
    const char* code;
    std::int8_t comparison;
    const char* value;
    std::int8_t valueType = kSearchText;
};

UString searchValueText(const std::string& utf8)
{
    UString text;
    text.assignBytes(utf8.data(), static_cast<std::int64_t>(utf8.size()), kCodePageUTF8);
    return text;
}

std::unique_ptr<List<SearchField>> searchCriteriaOf(const std::vector<SearchCriterionRow>& rows)
{
    auto criteria = std::make_unique<List<SearchField>>(true, 10);
    for (const SearchCriterionRow& row : rows) {
        auto field = std::make_unique<SearchField>(row.valueType);
        field->setFieldCode(static_cast<std::uint16_t>((row.code[0] << 8) | row.code[1]));
        field->setComparison(row.comparison);
        field->setValue(searchValueText(row.value));
        criteria->append(field.release());
    }
    return criteria;
}

std::string joinedPieces(const std::vector<std::string>& pieces)
{
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        out += (i == 0 ? "" : "|") + pieces[i];
    return out;
}

TEST(IMAPSearchCommand, Terms)
{
    // 2021-03-05 12:00 local-free: seconds since 2001 of a noon, so any zone keeps the day.
    const std::string march5 = std::to_string(636638400);
    const struct {
        const char* name;
        std::vector<SearchCriterionRow> criteria;
        bool joinWithAnd;
        std::string command;
    } cases[] = {
        {"subject", {{"su", CONTAINS, "Rechnung"}}, true, "CHARSET UTF-8 SUBJECT \"Rechnung\""},
        {"two with and",
         {{"su", CONTAINS, "a"}, {"fr", CONTAINS, "b"}},
         true,
         "CHARSET UTF-8 SUBJECT \"a\" FROM \"b\""},
        {"two with or",
         {{"su", CONTAINS, "a"}, {"fr", CONTAINS, "b"}},
         false,
         "CHARSET UTF-8 OR SUBJECT \"a\" FROM \"b\""},
        {"three with or",
         {{"su", CONTAINS, "a"}, {"to", CONTAINS, "b"}, {"cc", CONTAINS, "c"}},
         false,
         "CHARSET UTF-8 OR (OR SUBJECT \"a\" TO \"b\") CC \"c\""},
        {"anywhere alone",
         {{"ne", CONTAINS, "x"}},
         true,
         "CHARSET UTF-8 OR (OR (OR (OR SUBJECT \"x\" TO \"x\") CC \"x\") FROM \"x\") BODY \"x\""},
        {"two anywhere groups keep their parentheses",
         {{"ne", CONTAINS, "x"}, {"ne", CONTAINS, "y"}},
         true,
         "CHARSET UTF-8 (OR (OR (OR (OR SUBJECT \"x\" TO \"x\") CC \"x\") FROM \"x\") BODY \"x\") "
         "(OR (OR (OR (OR SUBJECT \"y\" TO \"y\") CC \"y\") FROM \"y\") BODY \"y\")"},
        {"negated anywhere",
         {{"ne", DOESNT_CONTAIN, "x"}},
         true,
         "CHARSET UTF-8 OR (OR (OR (OR NOT SUBJECT \"x\" NOT TO \"x\") NOT CC \"x\") NOT FROM \"x\") NOT "
         "BODY \"x\""},
        {"date after",
         {{"dt", AFTER, march5.c_str(), kSearchDate}},
         true,
         "CHARSET UTF-8 SENTSINCE 05-Mar-2021"},
        {"date before",
         {{"dt", BEFORE, march5.c_str(), kSearchDate}},
         true,
         "CHARSET UTF-8 SENTBEFORE 05-Mar-2021"},
        {"date equal",
         {{"dt", EQUALS, march5.c_str(), kSearchDate}},
         true,
         "CHARSET UTF-8 SENTON 05-Mar-2021"},
        {"date not equal",
         {{"dt", DOESNT_EQUAL, march5.c_str(), kSearchDate}},
         true,
         "CHARSET UTF-8 NOT SENTON 05-Mar-2021"},
        {"read state", {{"rd", EQUALS, "yes"}}, true, "CHARSET UTF-8 SEEN"},
        {"negated read state", {{"rd", DOESNT_EQUAL, "yes"}}, true, "CHARSET UTF-8 NOT SEEN"},
        {"attachment", {{"at", CONTAINS, "whatever"}}, true, "CHARSET UTF-8 BODY \"attachment\""},
        {"bcc and body",
         {{"bc", CONTAINS, "b"}, {"ms", CONTAINS, "m"}},
         true,
         "CHARSET UTF-8 BCC \"b\" BODY \"m\""},
        {"quote and backslash escaped",
         {{"su", CONTAINS, "a\"b\\c"}},
         true,
         "CHARSET UTF-8 SUBJECT \"a\\\"b\\\\c\""},
        {"unknown code adds nothing",
         {{"zz", CONTAINS, "x"}, {"su", CONTAINS, "y"}},
         false,
         "CHARSET UTF-8 SUBJECT \"y\""},
        {"nothing searches all", {}, true, "CHARSET UTF-8 ALL"},
        {"line break goes as a literal",
         {{"su", CONTAINS, "a\r\nb"}},
         true,
         "CHARSET UTF-8 SUBJECT {4}|a\r\nb"},
        {"non-ASCII goes as a literal",
         {{"su", CONTAINS, "Gr\xc3\xbc\xc3\x9f"}, {"fr", CONTAINS, "x"}},
         true,
         "CHARSET UTF-8 SUBJECT {6}|Gr\xc3\xbc\xc3\x9f FROM \"x\""},
        {"literals inside an or group",
         {{"su", CONTAINS, "\xc3\xa9"}, {"fr", CONTAINS, "\xc3\xa8"}},
         false,
         "CHARSET UTF-8 OR SUBJECT {2}|\xc3\xa9 FROM {2}|\xc3\xa8"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto criteria = searchCriteriaOf(row.criteria);
        EXPECT_EQ(joinedPieces(buildSearchCommand(*criteria, row.joinWithAnd)), row.command);
    }
}

TEST(IMAPSearchCommand, DateThatIsNoNumberIsRefused)
{
    auto wordDate = searchCriteriaOf({{"dt", AFTER, "yesterday", kSearchDate}});
    try {
        buildSearchCommand(*wordDate, true);
        ADD_FAILURE() << "no refusal";
    } catch (const AppException& refused) {
        EXPECT_EQ(refused.codeText.toLong(), 999);
    }
}

} // namespace
} // namespace pelrano
