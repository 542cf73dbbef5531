// Length fields in the unit of the measurement locale: what they show, their ranges, and the
// millimetres read back from untouched and typed fields.
#include <gtest/gtest.h>

#include <string>

#include "app/prefs/length_fields.h"
#include "framework/dialogs/c_number_text.h"
#include "framework/support/dialog_fixture.h"
#include "framework/support/pinned_look.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// Checks how the measurement locale chooses between millimetres and inches, and how LengthFields
// shows a stored length in a field and reads it back. A stored length goes through show() into the
// field as rounded text and returns through read(), which gives the stored value while the text is
// untouched and converts it once something was typed. The field's range is set along the way, so
// show() has to come before Validate() or read(). The environment variables are set by scoped
// objects, which restore them in reverse order.
TEST(MeasurementLocale, OnlyTheUSSystemMeasuresInInches)
{
    test::ScopedEnv all("LC_ALL", "");
    test::ScopedEnv lang("LANG", "de_DE.UTF-8");
    const std::pair<const char*, bool> cases[] = {{"en_US.UTF-8", false},
                                                  {"de_DE.UTF-8", true},
                                                  {"en_GB.UTF-8", true},
                                                  {"C", true},
                                                  {"POSIX", true},
                                                  {"en_US", false},
                                                  {"", true}};
    for (const auto& [name, metric] : cases) {
        test::ScopedEnv measurement("LC_MEASUREMENT", name);
        EXPECT_EQ(localeMeasuresMetric(), metric) << name;
    }
    // LC_ALL outranks LC_MEASUREMENT; LANG serves when neither is set.
    test::ScopedEnv measurement("LC_MEASUREMENT", "de_DE.UTF-8");
    {
        test::ScopedEnv us("LC_ALL", "en_US.UTF-8");
        EXPECT_FALSE(localeMeasuresMetric());
    }
    test::ScopedEnv none("LC_MEASUREMENT", "");
    test::ScopedEnv us("LANG", "en_US.UTF-8");
    EXPECT_FALSE(localeMeasuresMetric());
}

class LengthFieldsTest : public test::DialogTest {
protected:
    void SetUp() override
    {
        test::pinLook();
        test::DialogTest::SetUp();
        director = new test::WindowDirector(app.get(), {10, 10, 410, 310});
        CWindow* window = director->GetWindow();
        // One decimal field serves a whole test, so show() has to renew its text, decimals and
        // range at each call.
        field = new CDecimalText(window, window, 80, 18, 10, 10, SizingMode::fixed, SizingMode::fixed, 0);
    }
    std::string text() const
    {
        UString shown;
        field->GetTextString(shown);
        return utf8Of(shown);
    }
    // Stands in for typing: it replaces the text after show(), which is what makes read() convert
    // the text.
    void retype(const char* typed) { field->SetTextString(UString(typed)); }

    test::WindowDirector* director = nullptr;
    CDecimalText* field = nullptr;
};

TEST_F(LengthFieldsTest, InchesShowTwoDecimalsAndAnUntouchedFieldKeepsItsMillimetres)
{
    LengthFields lengths(false);
    EXPECT_STREQ(lengths.unitText(), "inches");
    struct Case {
        double stored;
        LengthKind kind;
        const char* shown;
    };
    // 100 mm is 3.937 inches and shows as 3.94. Read back from that text it would be 100.076 mm,
    // so a dialog saved without an edit would shift the length.
    const Case cases[] = {{25.4, LengthKind::Margin, "1.00"},
                          {100, LengthKind::ImagePrintSize, "3.94"},
                          {10, LengthKind::Margin, "0.39"},
                          {-100, LengthKind::Margin, "-3.94"}};
    for (const Case& c : cases) {
        lengths.show(*field, c.stored, c.kind);
        EXPECT_EQ(text(), c.shown);
        EXPECT_EQ(field->GetDecimals(), 2);
        EXPECT_TRUE(field->Validate()) << c.shown;
        EXPECT_EQ(lengths.read(*field), c.stored) << "untouched";
    }
    // Typed: the value times 25.4, not rounded.
    lengths.show(*field, 10, LengthKind::Margin);
    // "0.390" equals the shown 0.39 in value but not as text, so it counts as typed: 0.39 times
    // 25.4 is 9.906, not the stored 10.
    retype("0.390");
    EXPECT_DOUBLE_EQ(lengths.read(*field), 9.906);
    retype("1");
    EXPECT_DOUBLE_EQ(lengths.read(*field), 25.4);
}

TEST_F(LengthFieldsTest, MillimetresShowNoDecimalsAndTypedValuesAreTaken)
{
    LengthFields lengths(true);
    EXPECT_STREQ(lengths.unitText(), "mm");
    // 10.4 shows as "10", and the untouched field still answers 10.4, not 10.
    lengths.show(*field, 10.4, LengthKind::Margin);
    EXPECT_EQ(text(), "10");
    EXPECT_EQ(field->GetDecimals(), 0);
    EXPECT_EQ(lengths.read(*field), 10.4);
    retype("12");
    EXPECT_EQ(lengths.read(*field), 12.0);
}

// Inches show in the form the field reads: after the locale's decimal separator, a comma in German
// and Russian; an untouched field keeps its millimetres and a typed comma is read.
TEST_F(LengthFieldsTest, InchesShowTheLocalesDecimalSeparator)
{
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "0,39"}, {"ru_RU.UTF-8", "0,39"}, {"C", "0.39"}};
    for (const auto& [locale, shown] : cases) {
        SCOPED_TRACE(locale);
        // LC_ALL would outrank LC_NUMERIC, so it has to be out of the way for the case's locale to
        // count.
        test::ScopedEnv all("LC_ALL", nullptr);
        test::ScopedEnv numeric("LC_NUMERIC", locale);
        LengthFields lengths(false);
        lengths.show(*field, 10, LengthKind::Margin);
        EXPECT_EQ(text(), shown);
        EXPECT_TRUE(field->Validate());
        EXPECT_EQ(lengths.read(*field), 10.0) << "untouched";
    }
    test::ScopedEnv all("LC_ALL", nullptr);
    test::ScopedEnv numeric("LC_NUMERIC", "de_DE.UTF-8");
    LengthFields lengths(false);
    lengths.show(*field, 10, LengthKind::Margin);
    // 1.5 times 25.4 is 38.1. A reading that stopped at the comma would give 25.4.
    retype("1,5");
    EXPECT_DOUBLE_EQ(lengths.read(*field), 38.1);
}

TEST_F(LengthFieldsTest, TheRangesHoldWhatTheSettingsReaderKeeps)
{
    struct Case {
        bool metric;
        LengthKind kind;
        const char* typed;
        bool valid;
    };
    // Each pair stands on the two sides of a bound. In inches the bounds are those of the
    // millimetres at two decimals: 39.37 is 999.998 mm and passes, 39.38 is 1000.252 mm and is
    // refused.
    const Case cases[] = {
        {true, LengthKind::Margin, "-100", true},
        {true, LengthKind::Margin, "-101", false},
        {true, LengthKind::Margin, "999", true},
        {true, LengthKind::Margin, "1000", false},
        {true, LengthKind::ImagePrintSize, "10", true},
        {true, LengthKind::ImagePrintSize, "9", false},
        {true, LengthKind::ImagePrintSize, "1000", true},
        {true, LengthKind::ImagePrintSize, "1001", false},
        {false, LengthKind::Margin, "39.37", true},
        {false, LengthKind::Margin, "39.38", false},
        {false, LengthKind::Margin, "-3.94", true},
        {false, LengthKind::Margin, "-3.95", false},
        {false, LengthKind::ImagePrintSize, "0.39", true},
        {false, LengthKind::ImagePrintSize, "0.38", false},
        {false, LengthKind::ImagePrintSize, "393.70", true},
        {false, LengthKind::ImagePrintSize, "393.71", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.metric ? " mm" : " in"));
        LengthFields lengths(c.metric);
        // The start value lies inside the kind's range and shows a text that none of the cases
        // types. An equal text would count as untouched, and read() would answer the start value.
        lengths.show(*field, c.kind == LengthKind::Margin ? 0.0 : 100.0, c.kind);
        retype(c.typed);
        messages.clear();
        EXPECT_EQ(field->Validate(), c.valid);
        if (!c.valid)
            continue;
        // What is accepted survives the settings reader.
        const double millimetres = lengths.read(*field);
        // 0.39 inches is 9.906 mm and -3.94 inches is -100.076 mm, both just past the limit though
        // the field accepts them. What read() answers must still lie within, so plain
        // multiplication is not enough at these edges.
        if (c.kind == LengthKind::Margin)
            EXPECT_TRUE(millimetres >= -100 && millimetres < 1000) << millimetres;
        else
            EXPECT_TRUE(millimetres >= 10 && millimetres <= 10000) << millimetres;
    }
}

} // namespace
} // namespace pelrano
