#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/search/search_criteria.h"
#include "core/streams/data_stream.h"
#include "core/support/app_error.h"
#include "core/support/text_helpers.h"
#include "core/text/app_language.h"
#include "core/text/string_list.h"
#include "core/time/date_text.h"
#include "core/time/date_time.h"

namespace pelrano {
namespace {

using test::utf8;

SearchField condition(std::int8_t type, std::int8_t comparison, const char* value)
{
    SearchField field(type);
    field.setComparison(comparison);
    field.setValue(UString(value));
    return field;
}

// A stream that builds the search classes for their class codes.
class SearchStream : public DataStream {
public:
    explicit SearchStream(std::int16_t version = SearchCriteria::kObjectVersion) : DataStream(version, false)
    {
    }
    std::unique_ptr<StreamableObject> createObject(std::uint16_t code) override
    {
        if (auto object = makeSearchObject(code))
            return object;
        return DataStream::createObject(code);
    }
};

class TestNamer : public SearchTextNamer {
public:
    bool fieldName(UString& out, std::uint16_t code) override
    {
        if (code != searchFieldCode("su"))
            return false;
        out = "subject";
        return true;
    }
    void comparisonName(UString& out, std::int32_t comparison, std::int32_t base) override
    {
        EXPECT_EQ(base, 10);
        out = comparison;
    }
};

struct TextCase {
    std::int8_t comparison;
    const char* value;
    const char* candidate;
    bool expected;
};

TEST(SearchFieldTest, TextRulesIgnoreCaseAndTreatEmptySides)
{
    const TextCase cases[] = {
        {CONTAINS, "LO w", "Hello World", true},
        {CONTAINS, "xyz", "Hello", false},
        {DOESNT_CONTAIN, "xyz", "Hello", true},
        {DOESNT_CONTAIN, "ELL", "Hello", false},
        {STARTS_WITH, "AB", "abc", true},
        {STARTS_WITH, "bc", "abc", false},
        {ENDS_WITH, "BC", "abc", true},
        {ENDS_WITH, "ab", "abc", false},
        {EQUALS, "AbC", "aBc", true},
        {EQUALS, "abc", "abcd", false},
        {DOESNT_EQUAL, "abc", "abcd", true},
        {DOESNT_EQUAL, "ABC", "abc", false},
        {AFTER, "a", "b", false},
        {BEFORE, "b", "a", false},
        // An empty value tests whether the candidate is empty.
        {EQUALS, "", "", true},
        {EQUALS, "", "x", false},
        {DOESNT_EQUAL, "", "x", true},
        {DOESNT_EQUAL, "", "", false},
        {CONTAINS, "", "", false},
        {DOESNT_CONTAIN, "", "", false},
        // An empty candidate satisfies only the negations.
        {DOESNT_CONTAIN, "abc", "", true},
        {DOESNT_EQUAL, "abc", "", true},
        {CONTAINS, "abc", "", false},
        {EQUALS, "abc", "", false},
        {STARTS_WITH, "abc", "", false},
        // Case folding reaches beyond ASCII.
        {EQUALS, "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", true},
    };
    for (std::int8_t type : {kSearchText, kSearchTextNoDate}) {
        for (const TextCase& c : cases) {
            SearchField field = condition(type, c.comparison, c.value);
            SearchContext context;
            EXPECT_EQ(field.matchesText(UString(c.candidate), context), c.expected)
                << int(type) << " " << int(c.comparison) << " '" << c.value << "' '" << c.candidate << "'";
        }
    }
    SearchContext context;
    EXPECT_FALSE(condition(kSearchNumber, EQUALS, "abc").matchesText(UString("abc"), context));
}

TEST(SearchFieldTest, DataSourcesFollowTheTextRules)
{
    const TextCase cases[] = {
        {STARTS_WITH, "AB", "abcdef", true},
        {EQUALS, "AB", "abcdef", false},
        {EQUALS, "ABCDEF", "abcdef", true},
        {DOESNT_EQUAL, "AB", "abcdef", true},
        {CONTAINS, "CDE", "abcdef", true},
        {DOESNT_CONTAIN, "CDE", "abcdef", false},
        {ENDS_WITH, "DEF", "abcdef", true},
        {ENDS_WITH, "abc", "abcdef", false},
        {EQUALS, "", "", true},
        {DOESNT_EQUAL, "", "abc", true},
        {DOESNT_CONTAIN, "abc", "", true},
        {CONTAINS, "abc", "", false},
        {AFTER, "a", "b", false},
        // UTF-8 data: the prefix and suffix are cut at character boundaries before decoding.
        {STARTS_WITH, "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89 \xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9", true},
        {ENDS_WITH, "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89 \xC3\xA9t\xC3\xA9 \xC3\x89T\xC3\x89", true},
    };
    for (const TextCase& c : cases) {
        SearchField field = condition(kSearchText, c.comparison, c.value);
        DataBuffer data;
        data.appendBytes(c.candidate, static_cast<std::int64_t>(std::string(c.candidate).size()));
        SearchContext context;
        EXPECT_EQ(field.matchesData(data, context), c.expected)
            << int(c.comparison) << " '" << c.value << "' '" << c.candidate << "'";
    }
}

TEST(SearchFieldTest, BooleanWordsDecideBooleanConditions)
{
    // The yes/no words are the user's language; these cases are written in English.
    AppLanguage::shared().setLanguage("en-us");
    struct Case {
        std::int8_t comparison;
        bool value;
        const char* candidate;
        bool expected;
    };
    const Case cases[] = {
        {EQUALS, true, "true", true},
        {DOESNT_EQUAL, true, "false", true},
        {EQUALS, true, "maybe", false},
        {DOESNT_EQUAL, true, "maybe", false},
        {EQUALS, true, "YES", true},
        {EQUALS, true, "on", true},
        {EQUALS, false, "Off", true},
        {EQUALS, false, "no", true},
        {EQUALS, false, "TRUE", false},
        {DOESNT_EQUAL, false, "true", true},
        // Every other comparison reads as equality.
        {CONTAINS, true, "true", true},
        {AFTER, true, "false", false},
    };
    for (const Case& c : cases) {
        SearchField field(kSearchBoolean);
        field.setComparison(c.comparison);
        field.setBoolValue(c.value);
        SearchContext context;
        EXPECT_EQ(field.matchesText(UString(c.candidate), context), c.expected)
            << int(c.comparison) << " " << c.value << " " << c.candidate;
    }

    SearchField word(kSearchBoolean);
    word.setComparison(EQUALS);
    word.setValue("perhaps");
    SearchContext context;
    EXPECT_FALSE(word.isBoolean());
    EXPECT_FALSE(word.matchesBool(true, context));
    EXPECT_FALSE(word.matchesBool(false, context));
    word.setValue("No");
    EXPECT_TRUE(word.isFalse());
    EXPECT_TRUE(word.matchesBool(false, context));
}

TEST(SearchFieldTest, NumbersCompareAsDoubles)
{
    struct Case {
        std::int8_t comparison;
        const char* value;
        float candidate;
        bool expected;
    };
    const Case cases[] = {
        {GREATER_THAN, "10", 10.5F, true}, {GREATER_THAN, "10", 10.0F, false}, {LESS_THAN, "10", 9.5F, true},
        {LESS_THAN, "10", 10.0F, false},   {EQUALS, "2.5", 2.5F, true},        {EQUALS, "2.5", 2.0F, false},
        {DOESNT_EQUAL, "2.5", 2.0F, true}, {CONTAINS, "1", 1.0F, false},       {EQUALS, "abc", 0.0F, true},
    };
    for (const Case& c : cases) {
        SearchField field = condition(kSearchNumber, c.comparison, c.value);
        SearchContext context;
        EXPECT_EQ(field.matchesNumber(c.candidate, context), c.expected)
            << int(c.comparison) << " " << c.value << " " << c.candidate;
    }
    SearchContext context;
    EXPECT_FALSE(condition(kSearchText, EQUALS, "1").matchesNumber(1.0F, context));

    SearchField value(kSearchNumber);
    value.setDoubleValue(2.25, 1);
    EXPECT_EQ(utf8(value.getValue()), "2.2");
    value.setIntValue(-7);
    EXPECT_EQ(value.valueAsNumber(), -7.0);
}

TEST(SearchFieldTest, DatesMatchAsTextOrNeedTheDateReader)
{
    double first = 0;
    double second = 0;
    ASSERT_TRUE(absoluteTimeFromDate(first, 2024, 3, 15, 10, 30, 0));
    ASSERT_TRUE(absoluteTimeFromDate(second, 2025, 7, 1, 8, 0, 0));
    UString firstText;
    dateTimeText(firstText, first, kDateFlagDate);
    ASSERT_FALSE(firstText.isEmpty());

    // A text condition compares the date's text, made once per context.
    SearchField text = condition(kSearchText, CONTAINS, "");
    text.setValue(firstText);
    SearchContext context;
    EXPECT_TRUE(text.matchesDouble(first, context));
    EXPECT_TRUE(context.hasDateText);
    EXPECT_EQ(utf8(context.dateText), utf8(firstText));
    EXPECT_TRUE(text.matchesDouble(second, context)); // the first date's text is reused
    SearchContext fresh;
    EXPECT_FALSE(text.matchesDouble(second, fresh));
    EXPECT_TRUE(condition(kSearchText, DOESNT_CONTAIN, "zzz").matchesDouble(second, fresh));

    // Comparisons by date order need the value's date form, which this program cannot read.
    SearchField date = condition(kSearchDate, AFTER, "3/15/24");
    AppError error = appErrorOf([&] { date.matchesDouble(first, context); });
    EXPECT_EQ(error.code, 999);
    EXPECT_EQ(error.message, "Not implemented");
    EXPECT_EQ(appErrorOf([&] { condition(kSearchText, EQUALS, "x").matchesDouble(first, context); }).code,
              999);
    EXPECT_EQ(utf8(date.getValue()), "3/15/24");

    // Before "no date" is false without reading the value.
    EXPECT_FALSE(condition(kSearchDate, BEFORE, "3/15/24").matchesDouble(0, context));

    SearchCriteria criteria;
    criteria.append(std::make_unique<SearchField>(condition(kSearchText, EQUALS, "x")));
    EXPECT_FALSE(criteria.hasParsableDate());
    criteria.append(std::make_unique<SearchField>(condition(kSearchDate, EQUALS, "x")));
    EXPECT_EQ(appErrorOf([&] { criteria.hasParsableDate(); }).code, 999);
}

TEST(SearchFieldTest, AConditionSearchedItselfAnswersOnlyTheAnyFieldCode)
{
    // The yes/no words are the user's language; these cases are written in English.
    AppLanguage::shared().setLanguage("en-us");
    SearchField record = condition(kSearchText, 0, "Quarterly Report");
    SearchField criterion = condition(kSearchText, CONTAINS, "report");
    SearchContext context;
    EXPECT_FALSE(record.matches(criterion, context));
    criterion.setFieldCode(kSearchAnyField);
    EXPECT_TRUE(record.matches(criterion, context));

    SearchField number = condition(kSearchText, 0, "12");
    SearchField bigger = condition(kSearchNumber, GREATER_THAN, "10");
    bigger.setFieldCode(kSearchAnyField);
    EXPECT_TRUE(number.matches(bigger, context));

    SearchField yes = condition(kSearchText, 0, "yes");
    SearchField truth(kSearchBoolean);
    truth.setFieldCode(kSearchAnyField);
    truth.setComparison(EQUALS);
    truth.setBoolValue(true);
    EXPECT_TRUE(yes.matches(truth, context));

    SearchCriteria criteria;
    criteria.append(std::make_unique<SearchField>(condition(kSearchText, 0, "alpha")));
    criteria.append(std::make_unique<SearchField>(condition(kSearchText, 0, "beta")));
    SearchField beta = condition(kSearchText, EQUALS, "BETA");
    EXPECT_FALSE(criteria.matches(beta, context));
    beta.setFieldCode(kSearchAnyField);
    EXPECT_TRUE(criteria.matches(beta, context)); // any condition, even with matchAll set
}

TEST(SearchFieldTest, NestedCriteriaFollowTheValueType)
{
    SearchField field(kSearchText);
    EXPECT_EQ(appErrorOf([&] { field.getNestedCriteria(); }).message, "No nestedSearchValue");
    field.setCode2(kSearchNestedCriteria);
    EXPECT_EQ(field.getFieldCode(), kSearchNested);
    EXPECT_EQ(field.getComparison(), 1);
    EXPECT_TRUE(field.isNested());
    EXPECT_TRUE(field.getNestedCriteria().isEmpty());
    EXPECT_TRUE(field.isEmpty());
    field.getNestedCriteria().append(std::make_unique<SearchField>(condition(kSearchText, EQUALS, "x")));
    EXPECT_FALSE(field.isEmpty());
    field.clear();
    EXPECT_TRUE(field.isEmpty());
    field.setCode2(kSearchText);
    AppError error = appErrorOf([&] { field.getNestedCriteria(); });
    EXPECT_EQ(error.code, 105);
}

TEST(SearchCriteriaTest, CopiesAndEquality)
{
    SearchCriteria criteria;
    criteria.setMatchAll(0);
    SearchField& first = criteria.append(std::make_unique<SearchField>(condition(kSearchText, EQUALS, "a")));
    first.setAutoGenerated(true);
    criteria.addNestedSearch().append(
        std::make_unique<SearchField>(condition(kSearchNumber, LESS_THAN, "3")));

    const SearchCriteria copy(criteria);
    EXPECT_TRUE(copy.isEqual(criteria));
    EXPECT_TRUE(copy.fields().get(0)->isAutoGenerated());
    SearchCriteria assigned;
    assigned.copyFrom(criteria);
    EXPECT_TRUE(assigned.isEqual(criteria));
    EXPECT_FALSE(assigned.fields().get(0)->isAutoGenerated());
    EXPECT_EQ(assigned.getMatchAll(), 0);

    // Nested copies are deep.
    copy.fields().get(1)->getNestedCriteria().fields().get(0)->setValue("4");
    EXPECT_FALSE(copy.isEqual(criteria));
    EXPECT_TRUE(assigned.isEqual(criteria));

    criteria.fields().get(0)->setAutoGenerated(false);
    EXPECT_TRUE(assigned.isEqual(criteria)); // autoGenerated is not compared
    assigned.setMatchAll(1);
    EXPECT_FALSE(assigned.isEqual(criteria));
    assigned.clear();
    EXPECT_TRUE(assigned.isEmpty());
    EXPECT_EQ(assigned.getMatchAll(), 1);

    StringList lines;
    criteria.describe(lines);
    ASSERT_EQ(lines.count(), 1 + 4 + 4 + 1 + 4);
    EXPECT_EQ(utf8(*lines.get(0)), "0");
    EXPECT_EQ(utf8(*lines.get(1)), "a");
    EXPECT_EQ(utf8(*lines.get(3)), "14");
    EXPECT_EQ(utf8(*lines.get(6)), std::to_string(kSearchNested));
}

TEST(SearchCriteriaTest, TextForm)
{
    TestNamer namer;
    SearchCriteria criteria;
    UString out;
    criteria.toSearchText(out, namer);
    EXPECT_EQ(utf8(out), "search AND\n{\n}\n");

    SearchField& subject =
        criteria.append(std::make_unique<SearchField>(condition(kSearchText, CONTAINS, "x")));
    subject.setFieldCode(searchFieldCode("su"));
    out.clear();
    criteria.toSearchText(out, namer);
    EXPECT_EQ(utf8(out), "search AND\n{\n   subject 10 \"x\"\n}\n");

    SearchField& other = criteria.append(std::make_unique<SearchField>(condition(kSearchText, EQUALS, "y")));
    other.setFieldCode(searchFieldCode("fr"));
    other.setAutoGenerated(true);
    SearchCriteria& nested = criteria.addNestedSearch();
    nested.setMatchAll(0);
    nested.append(std::make_unique<SearchField>(condition(kSearchText, STARTS_WITH, "z")))
        .setFieldCode(searchFieldCode("to"));
    out = "find";
    criteria.toSearchText(out, namer);
    EXPECT_EQ(utf8(out), "find search AND\n{\n"
                         "   subject 10 \"x\"\n"
                         "   fr 14 \"y\" autoGenerated\n"
                         "   {\n"
                         "      search OR\n"
                         "      {\n"
                         "         to 12 \"z\"\n"
                         "      }\n"
                         "   }\n"
                         "   \n"
                         "}\n");
}

// --- Stored form ---------------------------------------------------------------------------------

SearchCriteria sampleCriteria()
{
    SearchCriteria criteria;
    criteria.setMatchAll(0);
    SearchField& subject = criteria.append(
        std::make_unique<SearchField>(condition(kSearchText, CONTAINS, "Rechnung \xE2\x82\xAC")));
    subject.setFieldCode(searchFieldCode("su"));
    subject.setAutoGenerated(true);
    criteria.append(std::make_unique<SearchField>(condition(kSearchNumber, GREATER_THAN, "10")));
    SearchCriteria& nested = criteria.addNestedSearch();
    nested.append(std::make_unique<SearchField>(condition(kSearchBoolean, EQUALS, "true")));
    nested.addNestedSearch().append(std::make_unique<SearchField>(condition(kSearchDate, BEFORE, "1/2/25")));
    return criteria;
}

std::vector<std::uint8_t> storedBytes(const SearchCriteria& criteria, std::int16_t version = 3)
{
    SearchStream stream(version);
    stream.writeObject(criteria);
    DataBuffer& buffer = stream.buffer();
    return {buffer.data(), buffer.data() + buffer.length()};
}

void loadInto(SearchStream& stream, const std::vector<std::uint8_t>& bytes)
{
    stream.buffer().appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream.prepareRead();
}

TEST(SearchCriteriaTest, StreamRoundTripKeepsEverything)
{
    const SearchCriteria written = sampleCriteria();
    const std::vector<std::uint8_t> bytes = storedBytes(written);
    SearchStream stream;
    loadInto(stream, bytes);
    SearchCriteria read;
    read.append(std::make_unique<SearchField>(condition(kSearchText, EQUALS, "replaced")));
    stream.readObject(read);
    EXPECT_TRUE(read.isEqual(written));
    EXPECT_EQ(stream.position(), static_cast<std::int32_t>(bytes.size()));
    EXPECT_TRUE(read.fields().get(0)->isAutoGenerated());
    EXPECT_EQ(utf8(read.fields().get(0)->getValue()), "Rechnung \xE2\x82\xAC");
    EXPECT_EQ(read.fields().get(2)->getNestedCriteria().fields().get(1)->getNestedCriteria().fields().count(),
              1);
}

TEST(SearchCriteriaTest, StoredLayout)
{
    SearchCriteria criteria;
    SearchField& field = criteria.append(std::make_unique<SearchField>(condition(kSearchText, EQUALS, "ab")));
    field.setFieldCode(searchFieldCode("su"));
    const std::vector<std::uint8_t> bytes = storedBytes(criteria);
    const std::vector<std::uint8_t> expected = {
        0,    3,    0,  4,                           // stream header: object version 3, format 4
        0,    3,                                     // criteria version
        0,    0,    0,  1,  0, 0x4D,                 // one condition of class 0x4D
        0,    0,    0,  2,  0, 0,    0, 0, 'a', 'b', // value
        0x73, 0x75, 14, 10, 0, 0, // field code, comparison, value type, autoGenerated, no nesting
        1,                        // matchAll
    };
    EXPECT_EQ(bytes, expected);
}

TEST(SearchCriteriaTest, OlderVersionsReadFewerFieldsAndNewerAreRefused)
{
    // A version 1 writer stored neither autoGenerated nor nested criteria.
    std::vector<std::uint8_t> v1 = {0, 1, 0, 4, 0, 1, 0, 0,   0,    1,    0, 0x4D, 0,
                                    0, 0, 1, 0, 0, 0, 0, 'q', 0x6E, 0x73, 1, 15,   1};
    SearchStream stream;
    loadInto(stream, v1);
    SearchCriteria read;
    stream.readObject(read);
    ASSERT_EQ(read.fields().count(), 1);
    // Value type 15 always carries (empty) nested criteria.
    EXPECT_TRUE(read.fields().get(0)->getNestedCriteria().isEmpty());
    EXPECT_EQ(read.getMatchAll(), 1);

    // Nested criteria stored with another value type are dropped.
    SearchCriteria odd;
    SearchField& field = odd.append(std::make_unique<SearchField>(kSearchNestedCriteria));
    field.getNestedCriteria().append(std::make_unique<SearchField>(condition(kSearchText, EQUALS, "n")));
    std::vector<std::uint8_t> bytes = storedBytes(odd);
    bytes[23] = kSearchText; // value type of the outer condition
    SearchStream patched;
    loadInto(patched, bytes);
    SearchCriteria dropped;
    patched.readObject(dropped);
    EXPECT_EQ(dropped.fields().get(0)->getCode2(), kSearchText);
    EXPECT_EQ(appErrorOf([&] { dropped.fields().get(0)->getNestedCriteria(); }).code, 105);

    std::vector<std::uint8_t> later = storedBytes(sampleCriteria());
    later[5] = 4; // criteria version 4
    SearchStream refusing;
    loadInto(refusing, later);
    SearchCriteria untouched = sampleCriteria();
    EXPECT_EQ(appErrorOf([&] { refusing.readObject(untouched); }).code, 133);
    EXPECT_TRUE(untouched.isEqual(sampleCriteria()));

    // Without the search classes in the factory the conditions cannot be built.
    DataStream plain(3, false);
    plain.buffer().appendBytes(v1.data(), static_cast<std::int64_t>(v1.size()));
    plain.prepareRead();
    EXPECT_EQ(appErrorOf([&] { plain.readObject(read); }).code, 115);
}

TEST(SearchCriteriaTest, EveryTruncationRaisesAndLeavesTheCriteriaAlone)
{
    const std::vector<std::uint8_t> bytes = storedBytes(sampleCriteria());
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        SearchStream stream;
        loadInto(stream,
                 std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        SearchCriteria target;
        target.append(std::make_unique<SearchField>(condition(kSearchText, EQUALS, "kept")));
        const AppError error = appErrorOf([&] { stream.readObject(target); });
        EXPECT_TRUE(error.raised) << "cut at " << cut;
        ASSERT_EQ(target.fields().count(), 1) << "cut at " << cut;
        EXPECT_EQ(utf8(target.fields().get(0)->getValue()), "kept");
    }
}

TEST(SearchCriteriaTest, DeepNestingInAStreamIsRefused)
{
    SearchCriteria criteria;
    SearchCriteria* level = &criteria;
    for (int i = 0; i < SearchCriteria::kMaxNestingDepth + 5; ++i)
        level = &level->addNestedSearch();
    SearchStream stream;
    loadInto(stream, storedBytes(criteria));
    SearchCriteria read;
    EXPECT_EQ(appErrorOf([&] { stream.readObject(read); }).code, 105);
    EXPECT_TRUE(read.isEmpty());
}

} // namespace
} // namespace pelrano
