// The settings file cut short, under another key, damaged or without its digest: kept aside with
// the defaults or the previous good file used, and stale save files removed.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors/system_result.h"
#include "settings/support/preferences_file_fixture.h"
#include "support/without_rename_noreplace.h"

namespace pelrano::preferences_file {
namespace {

TEST_F(PreferencesFileTest, EveryTruncationIsKeptAsideAndGivesDefaults)
{
    const std::vector<char> whole = savedFile();
    ASSERT_FALSE(whole.empty());
    // The header says that a digest follows, so no cut passes for a whole file, not even one
    // right before the digest (which would be whole as a file of an older program).
    const std::size_t beforeDigest = whole.size() - PreferencesStream::kDigestTrailerSize;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        removeKeptAside();
        writeBytes(settingsFile(), whole.data(), cut);
        m_lines.clear();
        Preferences prefs(context());
        EXPECT_EQ(prefs.load(), 0) << cut;
        if (cut == beforeDigest) {
            bool missing = false;
            for (const std::string& line : m_lines)
                missing = missing || line.rfind("Preferences file unreadable (digest missing)", 0) == 0;
            EXPECT_TRUE(missing);
        }
        EXPECT_EQ(prefs.serverPort, 8080) << cut;
        EXPECT_TRUE(prefs.password.isEmpty()) << cut;
        const auto aside = keptAside();
        ASSERT_EQ(aside.size(), 1u) << cut;
        EXPECT_EQ(readBytes(aside[0]),
                  std::vector<char>(whole.begin(), whole.begin() + static_cast<long>(cut)))
            << cut;
        // A fresh file of the defaults stands in its place.
        Preferences again(context());
        EXPECT_EQ(again.load(), 1) << cut;
    }
}

// A file of an older program has no digest, so a cut one is read until the stream runs out. What
// was read before the failure must not outlive it: the file is kept aside and the defaults, lists
// and records included, are what is saved in its place.
TEST_F(PreferencesFileTest, AnOlderFileCutShortLeavesNothingOfItBehind)
{
    writeFixture(26);
    const std::vector<char> whole = readBytes(settingsFile());
    ASSERT_FALSE(whole.empty());
    int keptAsideCount = 0;
    for (std::size_t cut = 16; cut < whole.size(); ++cut) {
        removeKeptAside();
        writeBytes(settingsFile(), whole.data(), cut);
        Preferences prefs(context());
        if (prefs.load() != 0)
            continue; // the cut fell where the older format may end
        ++keptAsideCount;
        EXPECT_EQ(prefs.serverPort, 8080) << cut;
        EXPECT_EQ(prefs.queuedFileNames.count(), 0) << cut;
        EXPECT_TRUE(prefs.serverName.isEmpty()) << cut;
        EXPECT_TRUE(prefs.cloudRelayServer.getAddress().isEmpty()) << cut;
        EXPECT_TRUE(prefs.ldapServer.getAddress().isEmpty()) << cut;
        EXPECT_TRUE(prefs.relayMailAccount.getServer().isEmpty()) << cut;
        EXPECT_EQ(prefs.userList.count(), 0) << cut;
        // What was saved in its place reads back as the same defaults.
        Preferences again(context());
        ASSERT_EQ(again.load(), 1) << cut;
        EXPECT_EQ(again.queuedFileNames.count(), 0) << cut;
        EXPECT_TRUE(again.cloudRelayServer.getAddress().isEmpty()) << cut;
    }
    EXPECT_GT(keptAsideCount, 100);
}

TEST_F(PreferencesFileTest, BodyUnderAnotherKeyIsKeptAside)
{
    std::filesystem::create_directories(settingsFolder());
    std::vector<char> bytes(4 + 64, '\x5a');
    bytes[0] = 0;
    bytes[1] = 27;
    bytes[2] = 0;
    bytes[3] = 4;
    writeBytes(settingsFile(), bytes.data(), bytes.size());
    Preferences prefs(context());
    EXPECT_EQ(prefs.load(), 0);
    EXPECT_EQ(keptAside().size(), 1u);
}

// One flipped bit, or a cut, anywhere in a file with a digest: the file is kept aside with the
// check that failed in the log line, the defaults stand in its place, and the log claims no new
// install.
TEST_F(PreferencesFileTest, DamagedFileIsKeptAsideWithTheFailedCheck)
{
    const std::vector<char> whole = savedFile();
    ASSERT_FALSE(whole.empty());
    const std::size_t tag = whole.size() - PreferencesStream::kDigestTrailerSize;
    ASSERT_GT(tag, 4u + 3 * 16u);
    struct Case {
        const char* what;
        std::size_t offset; // the byte whose lowest bit flips
        std::size_t keep;   // bytes kept of the file (after the flip)
        const char* reason;
    };
    const Case cases[] = {
        {"object version in the plain header", 1, whole.size(), "header check failed"},
        {"the mark's byte in the plain header", 2, whole.size(), "header check failed: 133 "},
        {"format version in the plain header", 3, whole.size(), "header check failed: 133 "},
        {"first enciphered byte", 4, whole.size(), "digest check failed"},
        {"middle of the body", 4 + (tag - 4) / 2, whole.size(), "digest check failed"},
        // The last byte of the second-to-last block flips the padding count of the last.
        {"padding", tag - 17, whole.size(), "body cannot be deciphered: error "},
        {"digest tag", tag, whole.size(), "digest missing"},
        {"last digest byte", whole.size() - 1, whole.size(), "digest check failed"},
        {"cut inside the digest", std::string::npos, whole.size() - 20, "digest missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeKeptAside();
        std::vector<char> damaged = whole;
        if (c.offset != std::string::npos)
            damaged[c.offset] = static_cast<char>(damaged[c.offset] ^ 1);
        damaged.resize(c.keep);
        writeBytes(settingsFile(), damaged.data(), damaged.size());
        m_lines.clear();

        Preferences prefs(context());
        EXPECT_EQ(prefs.load(), 0);
        EXPECT_EQ(prefs.serverPort, 8080);
        EXPECT_TRUE(prefs.password.isEmpty());
        EXPECT_EQ(prefs.newInstall, 0);
        EXPECT_FALSE(logged("Preferences newInstall"));
        EXPECT_FALSE(logged("New install"));
        const auto aside = keptAside();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readBytes(aside[0]), damaged);
        const std::string start = std::string("Preferences file unreadable (") + c.reason;
        const std::string end = "), kept as " + aside[0].string();
        bool found = false;
        for (const std::string& line : m_lines)
            found = found || (line.rfind(start, 0) == 0 && line.size() > end.size() &&
                              line.compare(line.size() - end.size(), end.size(), end) == 0);
        EXPECT_TRUE(found) << start << " ... " << end;

        // The defaults were saved in its place, whole.
        Preferences again(context());
        EXPECT_EQ(again.load(), 1);
    }
}

// Files of older programs have no digest and are read; the next save adds it.
TEST_F(PreferencesFileTest, FileWithoutDigestIsReadAndGainsOneOnSave)
{
    writeFixture(27);
    Preferences prefs(context());
    ASSERT_EQ(prefs.load(), 1);
    EXPECT_EQ(prefs.serverPort, 9100);
    ASSERT_TRUE(prefs.save());
    const std::vector<char> bytes = readBytes(settingsFile());
    EXPECT_EQ(std::string(bytes.end() - 36, bytes.end() - 32), "S256");
    Preferences again(context());
    ASSERT_EQ(again.load(), 1);
    EXPECT_EQ(again.serverPort, 9100);
}

// A crash during a save leaves the save's temporary file beside the settings file (or beside the
// previous good file, which is saved the same way); the next start removes those that are
// clearly stale, and nothing else.
TEST_F(PreferencesFileTest, StaleSaveFilesAreRemovedAtStart)
{
    const double now = 800000000.0;
    PreferencesContext clocked = context();
    clocked.absoluteTime = [now] { return now; };
    std::filesystem::create_directories(settingsFolder());
    const auto file = [&](const std::filesystem::path& path, double age) {
        std::ofstream(path) << "partial";
        setFileModificationTime(UString(path.c_str()), now - age);
        return path;
    };
    const std::filesystem::path folder = settingsFolder();
    const auto stale = file(folder / ".Preferences.tmp-Ab3xY9", 3600);
    const auto staleToo = file(folder / ".Preferences.tmp-000000", Preferences::kStaleSaveSeconds + 1);
    const auto staleBackup = file(folder / ".Preferences.bak.tmp-Qw12Er", 3600);
    const std::vector<std::filesystem::path> kept = {
        file(folder / ".Preferences.tmp-Zz9Zz9", 5),                   // a save running now
        file(folder / ".Preferences.tmp-Ab3xY", 3600),                 // not the save's pattern
        file(folder / ".Preferences.tmp-Ab3xY9.bak", 3600),            // not the save's pattern
        file(folder / ".Preferences.bak.tmp-Qw12E", 3600),             // not the save's pattern
        file(folder / ".Preferences.bak.tmp-Zz9Zz8", 5),               // a save running now
        file(folder / ".Preferences.old.tmp-Qw12Er", 3600),            // another file's save
        file(folder / ".Other.tmp-Ab3xY9", 3600),                      // another file's save
        file(m_root / ".Preferences.tmp-Ab3xY9", 3600),                // another folder
        file(folder / "Preferences.unreadable-20250101-000000", 3600), // kept aside on purpose
    };
    const auto target = file(m_root / "target", 3600);
    std::filesystem::create_symlink(target, folder / ".Preferences.tmp-Link00");
    std::filesystem::create_directory(folder / ".Preferences.tmp-Dir000");

    Preferences prefs(clocked);
    EXPECT_EQ(prefs.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_FALSE(std::filesystem::exists(staleToo));
    EXPECT_FALSE(std::filesystem::exists(staleBackup));
    for (const auto& path : kept)
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::is_symlink(folder / ".Preferences.tmp-Link00"));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_directory(folder / ".Preferences.tmp-Dir000"));
    EXPECT_TRUE(logged("Removed the temporary file of an interrupted settings save: " + stale.string()));
    EXPECT_EQ(prefs.removeStaleSaveFiles(), 0);
}

// Each save keeps the file it replaces as the previous good file; a damaged settings file gives
// way to it, so the password and the printer authorisation survive. With neither readable,
// printing starts paused and the log says why.
TEST_F(PreferencesFileTest, DamagedFileGivesWayToThePreviousGoodFile)
{
    const std::filesystem::path backup = settingsFolder() / "Preferences.bak";
    {
        Preferences first(context());
        first.serverPort = 9700;
        first.password = "topsecret";
        first.authorisationType = Preferences::kAuthoriseLDAP;
        ASSERT_TRUE(first.save());
        EXPECT_FALSE(std::filesystem::exists(backup));
        first.serverPort = 9701;
        ASSERT_TRUE(first.save());
    }
    ASSERT_TRUE(std::filesystem::exists(backup));

    struct Case {
        const char* what;
        bool damageBackup;
        bool removeBackup;
    };
    const Case cases[] = {
        {"previous good file read", false, false},
        {"previous good file damaged", true, false},
        {"no previous good file", false, true},
    };
    const std::vector<char> good = readBytes(backup);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeKeptAside();
        m_lines.clear();
        writeBytes(backup, good.data(), good.size());
        std::vector<char> damaged = good;
        damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 1);
        writeBytes(settingsFile(), damaged.data(), damaged.size());
        if (c.damageBackup)
            writeBytes(backup, damaged.data(), damaged.size());
        if (c.removeBackup)
            std::filesystem::remove(backup);

        Preferences prefs(context());
        const bool usable = !c.damageBackup && !c.removeBackup;
        EXPECT_EQ(prefs.load(), usable ? 1 : 0);
        EXPECT_EQ(keptAside().size(), 1u);
        EXPECT_EQ(prefs.settingsLost(), !usable);
        if (usable) {
            EXPECT_EQ(prefs.serverPort, 9700);
            EXPECT_EQ(utf8(prefs.password), "topsecret");
            EXPECT_EQ(prefs.authorisationType, Preferences::kAuthoriseLDAP);
            EXPECT_EQ(prefs.printingPaused, 0);
            EXPECT_TRUE(logged("Preferences read from the previous good file " + backup.string()));
        } else {
            EXPECT_EQ(prefs.serverPort, 8080);
            EXPECT_TRUE(prefs.password.isEmpty());
            EXPECT_EQ(prefs.printingPaused, 1);
            bool found = false;
            for (const std::string& line : m_lines)
                found = found || line.rfind("Printing paused: the settings file and its previous good copy " +
                                                backup.string() + " cannot be read (" +
                                                (c.removeBackup ? "missing" : "digest check failed"),
                                            0) == 0;
            EXPECT_TRUE(found);
        }
        // What stood in was saved whole; a damaged previous good file is never copied over.
        Preferences again(context());
        EXPECT_EQ(again.load(), 1);
        EXPECT_EQ(again.serverPort, usable ? 9700 : 8080);
        EXPECT_EQ(again.printingPaused, usable ? 0 : 1);
        if (c.damageBackup) {
            EXPECT_EQ(readBytes(backup), damaged);
        }
    }
}

// A damaged settings file that cannot be kept aside (the disk refuses the rename that would keep
// it) stays as it is: no save writes over it, each says why in the log and in its result, and the
// first save once the rename works keeps it aside before it writes.
TEST_F(PreferencesFileTest, DamagedFileThatCannotBeKeptAsideIsNotSavedOver)
{
    const std::filesystem::path backup = settingsFolder() / "Preferences.bak";
    const std::vector<char> good = savedFile();
    ASSERT_FALSE(good.empty());
    std::vector<char> damaged = good;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 1);
    const std::string refused = logErrorText(EIO);
    const std::string notSaved = "Preferences not saved: " + settingsFile().string() +
                                 ": the unreadable file could not be kept aside: " + refused;

    struct Case {
        const char* what;
        bool previousGood;
    };
    const Case cases[] = {
        {"previous good file read", true},
        {"no previous good file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeKeptAside();
        std::filesystem::remove(backup);
        if (c.previousGood)
            writeBytes(backup, good.data(), good.size());
        writeBytes(settingsFile(), damaged.data(), damaged.size());
        m_lines.clear();

        Preferences prefs(context());
        int loaded = -1;
        bool savedLater = true;
        int saveError = 0;
        if (!test::runWithFailingRenameNoReplace(EIO, [&] {
                loaded = prefs.load();
                prefs.serverPort = 9800;
                savedLater = prefs.save();
                saveError = prefs.lastSaveResult().error();
            }))
            GTEST_SKIP() << "no seccomp filter can be set here";
        EXPECT_EQ(loaded, c.previousGood ? 1 : 0);
        EXPECT_FALSE(savedLater);
        EXPECT_EQ(saveError, EIO);
        EXPECT_EQ(readBytes(settingsFile()), damaged);
        EXPECT_TRUE(keptAside().empty());
        if (c.previousGood) {
            EXPECT_EQ(readBytes(backup), good);
        }
        EXPECT_TRUE(logged("Preferences file unreadable (digest check failed) and could not be kept aside: " +
                           refused));
        int refusals = 0;
        for (const std::string& line : m_lines)
            refusals += line == notSaved ? 1 : 0;
        EXPECT_EQ(refusals, 2) << "the save at load and the later one";

        // The rename works again: the damaged file goes aside whole, then the settings are saved.
        ASSERT_TRUE(prefs.save());
        const auto aside = keptAside();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readBytes(aside[0]), damaged);
        EXPECT_TRUE(logged("Preferences file unreadable, kept as " + aside[0].string()));
        Preferences again(context());
        EXPECT_EQ(again.load(), 1);
        EXPECT_EQ(again.serverPort, 9800);
    }
}

// A settings file that fails its checks is never kept as the previous good file.
TEST_F(PreferencesFileTest, DamagedFileIsNotKeptAsThePreviousGoodFile)
{
    const std::vector<char> whole = savedFile();
    ASSERT_FALSE(whole.empty());
    std::vector<char> damaged = whole;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 1);
    writeBytes(settingsFile(), damaged.data(), damaged.size());
    Preferences prefs(context());
    ASSERT_TRUE(prefs.save());
    EXPECT_FALSE(std::filesystem::exists(settingsFolder() / "Preferences.bak"));
    ASSERT_TRUE(prefs.save());
    EXPECT_TRUE(std::filesystem::exists(settingsFolder() / "Preferences.bak"));
}

} // namespace
} // namespace pelrano::preferences_file
