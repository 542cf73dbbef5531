#include "settings/accounts/failure_pace.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_locale.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// The bucket file is shared by every run of the helper, each under its caller's locale: it holds
// its numbers with a point whatever the locale that wrote it or reads it.
TEST(FailurePaceTest, TheBucketFileKeepsThePointFormUnderACommaLocale)
{
    const struct {
        const char* record; // what an earlier run left, or nothing
        int takes;          // tokens the record still gives at the clock's time
        const char* left;   // the record written back
    } rows[] = {
        {nullptr, 5, "0.000000 1000.250000"},
        {"2.000000 1000.250000", 2, "0.000000 1000.250000"},
        // Half a token, and one more for the 12 s since.
        {"0.500000 988.250000", 1, "0.500000 1000.250000"},
        // A comma is no decimal point here: the record counts as an empty bucket.
        {"4,000000 1000,000000", 0, "0.000000 1000.250000"},
    };
    for (const char* name : test::kCommaLocales) {
        const test::ScopedLocale locale(name);
        ASSERT_TRUE(locale.ok()) << name << " is not installed (scripts/deps.sh generates it)";
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(name) + " " + (row.record != nullptr ? row.record : "(new)"));
            test::TempFolder folder;
            if (row.record != nullptr)
                test::writeWholeFile(folder.file("u1000"), row.record);
            double now = 1000.25;
            FailurePace pace(folder.path(), [&] { return now; });
            for (int i = 0; i < row.takes; ++i)
                EXPECT_EQ(pace.take("u1000"), FailurePace::Take::Taken) << i;
            EXPECT_EQ(pace.take("u1000"), FailurePace::Take::Empty);
            const std::string written = test::readWholeFile(folder.file("u1000"));
            EXPECT_EQ(written.substr(0, written.find("  ")), row.left);
        }
    }
}

} // namespace
} // namespace pelrano
