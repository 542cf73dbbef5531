/*
 * Checks the lists a Preferences object holds, of printers and of helper programs, and the
 * temporary files it names. The fixture gives it a clock that reads a member the tests step by
 * hand, so days pass at once and times compare exactly. Printer records are added straight to the
 * list or through the lookup calls, then stamped and purged, and the names left in the list are
 * compared in order. Files go below the fixture's own root folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/bytes/data_file_source.h"
#include "settings/preferences.h"
#include "support/settings_fixture.h"

namespace pelrano {
namespace {

namespace fs = std::filesystem;

// Settings whose clock the test steps.
class PreferencesRecordsTest : public SettingsTest {
protected:
    static constexpr double kStart = 800000000.0;

    PreferencesContext clockedContext()
    {
        PreferencesContext c = context();
        // The lambda holds this and reads m_now at each call, so stepping m_now moves the time of
        // a Preferences object that is already made.
        c.absoluteTime = [this] { return m_now; };
        c.folders.startupDataFolder = UString((m_root.string() + "/data/").c_str());
        fs::create_directories(m_root / "data");
        return c;
    }

    // Bypasses getPrinterSettings, so a record can have an old time, flags, or a name that is
    // already in the list. The list is given the bare pointer, and the caller gets it back for
    // comparison, not to delete.
    PrinterSettings* addPrinter(Preferences& prefs, const char* name, double lastUsed, std::int16_t flags = 0)
    {
        auto* record = new PrinterSettings();
        record->setPrinterName(UString(name));
        record->setLastUsedTime(lastUsed);
        record->setFlag(flags, 1);
        prefs.printerSettingsList.append(record);
        return record;
    }

    static std::vector<std::string> printerNames(const Preferences& prefs)
    {
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < prefs.printerSettingsList.count(); ++i)
            names.push_back(utf8(prefs.printerSettingsList.get(i)->printerName()));
        return names;
    }

    double m_now = kStart;
};

TEST_F(PreferencesRecordsTest, PrinterLookupIsExactAndGetOrCreateAppends)
{
    Preferences prefs(clockedContext());
    PrinterSettings* laser = addPrinter(prefs, "Office Laser", 5.0, PrinterSettings::kHidden);

    EXPECT_EQ(prefs.findPrinterSettings(UString("Office Laser")), laser);
    EXPECT_EQ(prefs.findPrinterSettings(UString("office laser")), nullptr);
    // No record has an empty name yet, and a lookup that fails adds nothing: the count below is
    // still 1.
    EXPECT_EQ(prefs.findPrinterSettings(UString()), nullptr);

    // A found record comes back unchanged, its time too.
    EXPECT_EQ(prefs.getPrinterSettings(UString("Office Laser")), laser);
    EXPECT_EQ(laser->lastUsedTime(), 5.0);
    EXPECT_EQ(prefs.printerSettingsList.count(), 1);

    // Another spelling is another printer: a second record, made now, at the end.
    m_now += 12.5;
    PrinterSettings* other = prefs.getPrinterSettings(UString("office laser"));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, laser);
    EXPECT_EQ(other->lastUsedTime(), kStart + 12.5);
    EXPECT_EQ(other->flags(), 0);
    EXPECT_TRUE(other->settings().isEmpty());
    EXPECT_EQ(printerNames(prefs), (std::vector<std::string>{"Office Laser", "office laser"}));
    EXPECT_EQ(prefs.findPrinterSettings(UString("office laser")), other);

    // Two empty names are equal.
    PrinterSettings* unnamed = prefs.getPrinterSettings(UString());
    EXPECT_EQ(prefs.findPrinterSettings(UString("")), unnamed);
}

TEST_F(PreferencesRecordsTest, StampingSetsNowOnTheFirstRecordOfTheName)
{
    Preferences prefs(clockedContext());
    PrinterSettings* first = addPrinter(prefs, "P", 1.0);
    // Appending directly allows a second record of the same name, which getPrinterSettings would
    // not make, as it returns the one it finds.
    PrinterSettings* second = addPrinter(prefs, "P", 2.0);
    m_now += 100;
    prefs.markPrinterUsed(UString("P"));
    EXPECT_EQ(first->lastUsedTime(), kStart + 100);
    EXPECT_EQ(second->lastUsedTime(), 2.0);

    // A printer without a record gets none.
    prefs.markPrinterUsed(UString("p"));
    EXPECT_EQ(prefs.printerSettingsList.count(), 2);
}

TEST_F(PreferencesRecordsTest, PurgeDeletesRecordsUnusedForMoreThanTenDays)
{
    Preferences prefs(clockedContext());
    prefs.purgeUnusedPrinterSettings(); // an empty list stays empty
    EXPECT_TRUE(prefs.printerSettingsList.isEmpty());

    const double tenDays = Preferences::kPrinterUnusedSeconds;
    struct Case {
        const char* name;
        double age;
        std::int16_t flags;
        bool kept;
    };
    // The limit itself is kept: at exactly tenDays a record stays, half a second later it goes.
    // Hidden and needs-authentication records stay even after a year, while the password bit alone
    // does not protect one. One record to delete is the last of the list, where a loop over a
    // shrinking list can easily go wrong.
    const Case cases[] = {
        {"exactly ten days", tenDays, 0, true},
        {"half a second more", tenDays + 0.5, 0, false},
        {"used now", 0, 0, true},
        {"a year, only the password bit", 365 * 86400.0, PrinterSettings::kClientsMaySavePassword, false},
        // Losing these would offer a hidden printer, or one that asks for a password, to everyone.
        {"a year, hidden", 365 * 86400.0, PrinterSettings::kHidden, true},
        {"a year, needs authentication", 365 * 86400.0, PrinterSettings::kNeedsAuthentication, true},
        {"last of the list, a month", 30 * 86400.0, 0, false},
    };
    // Collected in table order, so the comparison also checks that the purge keeps the survivors
    // in their order.
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        addPrinter(prefs, c.name, kStart - c.age, c.flags);
        if (c.kept)
            expected.emplace_back(c.name);
    }
    prefs.purgeUnusedPrinterSettings();
    EXPECT_EQ(printerNames(prefs), expected);
}

TEST_F(PreferencesRecordsTest, ARecordLivesTenDaysAfterItsLastStamp)
{
    Preferences prefs(clockedContext());
    prefs.getPrinterSettings(UString("Laser"));
    // With L for the limit: the record is made at kStart, kept at kStart + L, stamped there, kept
    // at kStart + 2L and deleted one second later. Without the stamp it would already be too old
    // at kStart + 2L.
    m_now += Preferences::kPrinterUnusedSeconds;
    prefs.purgeUnusedPrinterSettings();
    ASSERT_EQ(prefs.printerSettingsList.count(), 1);

    prefs.markPrinterUsed(UString("Laser"));
    m_now += Preferences::kPrinterUnusedSeconds;
    prefs.purgeUnusedPrinterSettings();
    ASSERT_EQ(prefs.printerSettingsList.count(), 1);

    m_now += 1;
    prefs.purgeUnusedPrinterSettings();
    EXPECT_TRUE(prefs.printerSettingsList.isEmpty());
}

TEST_F(PreferencesRecordsTest, FileTypeLookupIgnoresCaseAndReportsThePath)
{
    Preferences prefs(clockedContext());
    prefs.helperApps.append(new HelperApp(UString("PDF"), UString()));
    prefs.helperApps.append(new HelperApp(UString("pdf"), UString("/usr/bin/second")));
    prefs.helperApps.append(new HelperApp(UString("Docx"), UString("/usr/bin/writer")));
    // The first letter is outside ASCII and "épub" must still find it, so folding only A to Z
    // would not do.
    prefs.helperApps.append(new HelperApp(UString(u"Épub"), UString("/usr/bin/reader")));
    prefs.helperApps.append(new HelperApp(UString(), UString("/opt/no-dot")));

    struct Case {
        const char16_t* type;
        int found;
        const char* path;
        int isDefault;
    };
    // A match with an empty path reports the default, 1, and one with a path reports 0. Neither
    // "doc" nor "docxx" finds "Docx", so whole names are compared. A miss must leave both outputs
    // alone, hence their start values "untouched" and 7.
    const Case cases[] = {
        {u"pdf", 1, "", 1}, // the first of PDF and pdf
        {u"Pdf", 1, "", 1},          {u"DOCX", 1, "/usr/bin/writer", 0}, {u"épub", 1, "/usr/bin/reader", 0},
        {u"", 1, "/opt/no-dot", 0}, // a name without a dot
        {u"doc", 0, "untouched", 7}, {u"docxx", 0, "untouched", 7},      {u"wimg", 0, "untouched", 7},
    };
    for (const Case& c : cases) {
        UString path("untouched");
        int isDefault = 7;
        EXPECT_EQ(prefs.findHelperApp(path, isDefault, UString(c.type)), c.found) << utf8(UString(c.type));
        EXPECT_EQ(utf8(path), c.path) << utf8(UString(c.type));
        EXPECT_EQ(isDefault, c.isDefault) << utf8(UString(c.type));
    }
}

// The settings hand out the temporary names with their own counter, which their defaults reset.
TEST_F(PreferencesRecordsTest, TemporaryFilesCountWithTheSettingsCounter)
{
    Preferences prefs(clockedContext());
    const fs::path folder = m_root / "data" / "tmp" / "PrintPreferences";
    {
        DataFileSource held;
        prefs.openTempFile(held, "txt");
        UString where;
        EXPECT_EQ(utf8(held.getPath(where)), (folder / "dfs-1.txt").string());
        UString path;
        // One counter serves both calls: the open file took 1, so this path gets 2 although its
        // base name differs.
        prefs.makeTempFilePath(path, UString("print.tif"));
        EXPECT_EQ(utf8(path), (folder / "print-2.tif").string());
        EXPECT_EQ(prefs.tempFileCounter, 2);

        // The reset sends the counter back to numbers already given out. The next "dfs" name would
        // be 1 again, but that one is in use, so the count moves on to 2, and then to 3.
        prefs.applyDefaults();
        EXPECT_EQ(prefs.tempFileCounter, 0);
        prefs.makeTempFilePath(path, UString("dfs.txt"));
        EXPECT_EQ(utf8(path), (folder / "dfs-2.txt").string()); // dfs-1.txt is still held
        // An empty type gives a name without a dot.
        DataFileSource empty;
        prefs.openTempFile(empty, "");
        EXPECT_EQ(utf8(empty.getPath(where)), (folder / "dfs-3").string());
    }
    // Both sources ended with the block above, and their files went with them.
    EXPECT_FALSE(fs::exists(folder / "dfs-1.txt"));
    EXPECT_FALSE(fs::exists(folder / "dfs-3"));
    // Nothing in the test writes this file, so makeTempFilePath itself must have made it.
    EXPECT_TRUE(fs::exists(folder / "print-2.tif")); // a path belongs to its caller
}

} // namespace
} // namespace pelrano
