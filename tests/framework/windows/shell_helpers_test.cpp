/*
 * Exercises the helpers that hand addresses, files and folders to xdg-open, take paths and names
 * apart, and run the file and folder dialogs. The fixture lays out sample files and a recording
 * opener, so a launch is read back as text and a refusal as an entry in alerts. A dialog call
 * blocks in the framework's loop, so a timer set up beforehand finds the visible dialog and
 * answers it. Service mode outlasts the call made under it, so a test that turns it on turns it
 * off again before its last checks.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/ustring.h"
#include "framework/loop/framework_hooks.h"
#include "framework/support/application_fixture.h"
#include "framework/support/recording_opener.h"
#include "framework/windows/shell_helpers.h"
#include "support/patience.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// The mode is set by chmod after the file is written, so the process's umask doesn't alter it and
// a file that already exists gets it as well.
void writeFile(const std::string& path, const std::string& text, mode_t mode)
{
    // The stream is a temporary that closes at the end of this statement, so the text is written
    // out before the mode changes or a script is started.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// A folder of sample files, and a recording xdg-open first on PATH for the test's length.
class ShellHelpersTest : public test::ApplicationTest {
protected:
    void SetUp() override
    {
        test::ApplicationTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        opener = std::make_unique<test::RecordingOpener>(root);
        writeFile(root + "/doc.pdf", "%PDF-1.4\n", 0644);
        // The literal is split because a hex escape takes every hex digit that follows: joined up,
        // the E of ELF would be read as part of \x7f.
        writeFile(root + "/tool",
                  "\x7f"
                  "ELF",
                  0755);
        // The script and the desktop entries have no execute bit, so refusing them can't rest on
        // permissions alone. The upper-case copy shows that the extension is matched without
        // regard to case.
        writeFile(root + "/run.sh", "#!/bin/sh\necho hi\n", 0644);
        writeFile(root + "/app.desktop", "[Desktop Entry]\n", 0644);
        writeFile(root + "/APP.DESKTOP", "[Desktop Entry]\n", 0644);
        ::mkdir((root + "/folder").c_str(), 0700);
    }
    void TearDown() override
    {
        // The opener goes while its folder still exists; the temporary folder is removed later,
        // when the fixture object is destroyed.
        opener.reset();
        test::ApplicationTest::TearDown();
    }
    // The arguments xdg-open was run with, once `count` have been recorded.
    std::string recorded(std::size_t count) { return opener->recorded(count); }

    QTemporaryDir dir;
    std::string root;
    std::unique_ptr<test::RecordingOpener> opener;
};

TEST_F(ShellHelpersTest, OnlyAddressesAndPlainDocumentsMayBeOpened)
{
    // An empty target means refused. A local file URL becomes a plain path and a path with ".." is
    // cleaned, while a web address passes unchanged, space included. Refused are an address
    // without a host or with a line break, other schemes, a file URL naming another host,
    // programs, scripts, desktop entries, folders and missing files. "-h" is no document either,
    // and xdg-open would read it as an option.
    const struct {
        std::string given;
        std::string target;
    } cases[] = {
        {"https://example.org/a?b=c d", "https://example.org/a?b=c d"},
        {"HTTP://example.org", "HTTP://example.org"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {root + "/doc.pdf", root + "/doc.pdf"},
        {"file://" + root + "/doc.pdf", root + "/doc.pdf"},
        {root + "/folder/../doc.pdf", root + "/doc.pdf"},
        {"https://", ""},
        {"http://example.org/\nX", ""},
        {"ftp://example.org/f", ""},
        {"javascript:alert(1)", ""},
        {"file://otherhost/etc/passwd", ""},
        {root + "/tool", ""},
        {root + "/run.sh", ""},
        {root + "/app.desktop", ""},
        {root + "/APP.DESKTOP", ""},
        {root + "/folder", ""},
        {root + "/missing.pdf", ""},
        {"-h", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_EQ(shellOpenTarget(c.given, &reason), c.target) << c.given;
        // A reason is given exactly when the target is refused.
        EXPECT_EQ(reason.empty(), !c.target.empty()) << c.given;
    }
}

TEST_F(ShellHelpersTest, ShellOpenRunsXdgOpenWithTheTargetAlone)
{
    // A shell would split this at the semicolon and run the part in $( ). The record ends an
    // argument with "|" and a run with a line break, so one "|" proves that the text arrived
    // whole.
    EXPECT_TRUE(shellOpen("https://example.org/x y;$(id)"));
    EXPECT_EQ(recorded(1), "https://example.org/x y;$(id)|\n") << "one argument, no shell";
    EXPECT_TRUE(shellOpenFile(root + "/doc.pdf"));
    // The record accumulates, so the second reading holds both runs. The opener is a process of
    // its own, which is why the call names how many runs to wait for.
    EXPECT_EQ(recorded(2), "https://example.org/x y;$(id)|\n" + root + "/doc.pdf|\n");
    EXPECT_TRUE(alerts.empty());

    EXPECT_FALSE(shellOpen(root + "/tool"));
    // The file variant refuses an address that shellOpen would take.
    EXPECT_FALSE(shellOpenFile("https://example.org/"));
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].rfind("Can't open URL", 0), 0u) << alerts[0];
    EXPECT_NE(alerts[0].find("never opened"), std::string::npos) << alerts[0];

    setServiceMode(true);
    EXPECT_FALSE(shellOpen("https://example.org/"));
    setServiceMode(false);
    EXPECT_EQ(alerts.size(), 2u) << "service mode opens and shows nothing";

    ::setenv("PATH", (root + "/folder").c_str(), 1);
    // PATH now names only an empty folder, so the address is acceptable but no xdg-open can be
    // found. Unlike service mode, that failure is shown.
    EXPECT_FALSE(shellOpen("https://example.org/"));
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_NE(alerts[2].find("xdg-open"), std::string::npos) << alerts[2];
    const std::string text = opener->text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "nothing refused reached the opener";
}

// An opener that starts but then fails (no application for the file, the application failed)
// is reported when it ends, in the loop, with why; one that succeeds says nothing. Its input is
// /dev/null, so a pager it falls back to never waits on the program's terminal.
TEST_F(ShellHelpersTest, AnOpenerThatFailsIsReportedWhenItEnds)
{
    const std::string bin = root + "/failing";
    ::mkdir(bin.c_str(), 0700);
    writeFile(bin + "/xdg-open",
              "#!/bin/sh\nreadlink /proc/self/fd/0 > \"" + root + "/stdin.txt\"\nexit \"$(cat \"" + root +
                  "/status\")\"\n",
              0755);
    // The failing opener comes first and so is the one found; the rest of the path is still needed
    // for readlink and cat.
    test::ScopedEnv path("PATH", (bin + ":" + opener->savedPath()).c_str());
    // Statuses 2, 3 and 4 have wordings of their own; 9 stands for any other and is reported by
    // its number.
    const struct {
        const char* status;
        const char* reason;
    } cases[] = {
        {"3", "Error opening file (xdg-open: no application on this desktop opens it)"},
        {"4", "Error opening file (xdg-open: the application that opens it failed)"},
        {"2", "Error opening file (xdg-open: the file does not exist)"},
        {"9", "Error opening file (xdg-open failed with exit status 9)"},
    };
    // First an opener that succeeds: once it is reaped, a failing one's alert is the only one.
    writeFile(root + "/status", "0", 0644);
    EXPECT_TRUE(shellOpenFile(root + "/doc.pdf"));
    stepUntilWithin([] { return !test::hasChildNamed("xdg-open"); }, test::kPatience);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        writeFile(root + "/status", c.status, 0644);
        // True says only that the process started. Its exit status is known later, so the alert
        // has to be waited for with the loop running.
        EXPECT_TRUE(shellOpenFile(root + "/doc.pdf")) << "it started";
        stepUntilWithin([&] { return !alerts.empty(); }, test::kPatience);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0], std::string("Can't open URL: ") + c.reason);
        // Emptied so that the next wait doesn't end at once on this alert and the count of one
        // holds for the next case.
        alerts.clear();
    }
    EXPECT_EQ(test::readWholeFile(root + "/stdin.txt"), "/dev/null\n");
}

TEST_F(ShellHelpersTest, ShellOpenFolderHandsOnlyExistingFoldersToXdgOpen)
{
    ::symlink((root + "/folder").c_str(), (root + "/link").c_str());
    // A link to a folder is passed on under its own name, not resolved. The last entry has a zero
    // byte inside: its explicit length of 9 keeps the "x" after it, and code that stopped at the
    // zero would see the existing folder and open it.
    const struct {
        std::string given;
        bool opens;
    } cases[] = {
        {root + "/folder", true},
        {root + "/folder/", true},
        {root + "/folder/../folder", true},
        {root + "/link", true},
        {root + "/doc.pdf", false},
        {root + "/missing", false},
        {"https://example.org/", false},
        {"", false},
        {root + std::string("/folder\0x", 9), false},
    };
    // Counts the cases that should open, four here, which is the number of runs to wait for below.
    std::size_t opened = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(shellOpenFolder(c.given), c.opens) << c.given;
        opened += c.opens ? 1 : 0;
    }
    // The openers run side by side: their lines may come in any order.
    EXPECT_EQ(opener->recordedInAnyOrder(opened),
              root + "/folder|\n" + root + "/folder|\n" + root + "/folder|\n" + root + "/link|\n")
        << "absolute and cleaned, one argument each";
    // One alert for each of the five refused cases, in table order, so the first is about doc.pdf.
    ASSERT_EQ(alerts.size(), 5u);
    EXPECT_EQ(alerts[0].rfind("Can't open URL: no such folder: " + root + "/doc.pdf", 0), 0u) << alerts[0];

    setServiceMode(true);
    EXPECT_FALSE(shellOpenFolder(root + "/folder"));
    setServiceMode(false);
    ::setenv("PATH", (root + "/folder").c_str(), 1);
    EXPECT_FALSE(shellOpenFolder(root + "/folder"));
    ASSERT_EQ(alerts.size(), 6u) << "service mode opens and shows nothing";
    // The sixth alert comes from the missing xdg-open, not from the folder, and has its own
    // wording.
    EXPECT_NE(alerts[5].find("Error opening folder (xdg-open:"), std::string::npos) << alerts[5];
}

TEST_F(ShellHelpersTest, FoldersEndInOneSlashAndFollowXdg)
{
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied because the text getenv points to may change once setenv is called. The pointer
    // itself is used afterwards only to tell an unset variable from an empty one.
    const std::string savedData = saved != nullptr ? saved : "";
    ::setenv("XDG_DATA_HOME", (root + "/data/").c_str(), 1);
    std::string folder;
    ASSERT_TRUE(getAppDataFolder(&folder));
    // The variable was given with a slash at its end, and the answer still has just one.
    EXPECT_EQ(folder, root + "/data/");
    ASSERT_TRUE(getSendToFolder(&folder));
    EXPECT_EQ(folder, root + "/data/applications/");
    // Put back before the remaining folders are asked for, and removed again if it wasn't set
    // before.
    if (saved != nullptr)
        ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(getDocumentsFolder(&folder));
    EXPECT_EQ(folder.back(), '/');
    // Together with the check before it, this proves exactly one slash at the end.
    EXPECT_NE(folder[folder.size() - 2], '/');
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(folder.rfind(home, 0), 0u) << "never outside the test's home";
    ASSERT_TRUE(getCommonAppDataFolder(&folder));
    EXPECT_EQ(folder, "/var/lib/");
    ASSERT_TRUE(getProgramFilesFolder(&folder));
    EXPECT_EQ(folder.back(), '/');
}

// The common documents folder is the XDG documents folder (user-dirs.dirs) once it exists.
TEST_F(ShellHelpersTest, TheCommonDocumentsFolderIsTheXdgOneWhenItExists)
{
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfig = saved != nullptr ? saved : "";
    ::mkdir((root + "/config").c_str(), 0700);
    writeFile(root + "/config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + root + "/Papers\"\n", 0644);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    // Starts with text in it to show that a failed call empties the result.
    std::string folder = "x";
    // The configuration already names Papers, but the folder doesn't exist yet; creating it is all
    // that changes the answer.
    EXPECT_FALSE(getCommonDocumentsFolder(&folder)) << folder;
    EXPECT_EQ(folder, "");
    ::mkdir((root + "/Papers").c_str(), 0700);
    EXPECT_TRUE(getCommonDocumentsFolder(&folder));
    EXPECT_EQ(folder, root + "/Papers/");
    if (saved != nullptr)
        ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(ShellHelpersTest, FileTypesComeFromThreeLetterExtensions)
{
    // A type is the dot and three letters in lower case, one byte each from the top: ".PDF"
    // becomes 2E 70 64 66. Extensions of two or four letters give 0, only the last extension
    // counts, and a dot in a folder's name is not an extension.
    const struct {
        const char* path;
        std::uint32_t type;
    } cases[] = {
        {"report.PDF", 0x2E706466},
        {"/a/b/notes.txt", 0x2E747874},
        {"notes.md", 0},
        {"archive.tar.gz", 0},
        {"dir.abc/file", 0},
        {"x.jpeg", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileTypeFromPath(c.path), c.type) << c.path;
    // The way back lowers the case too: 50 44 46 are the capitals PDF.
    EXPECT_EQ(fileTypeToText(0x2E504446), ".pdf");
}

TEST_F(ShellHelpersTest, HandedPathsAreFoldersOrFilesAsTheyStand)
{
    writeFile(root + "/link.lnk", "not a shortcut here", 0644);
    // A file named .lnk is an ordinary file here. For a path that doesn't exist, the slash at its
    // end decides whether it counts as a folder.
    const struct {
        std::string path;
        bool isFolder;
    } cases[] = {
        {root + "/folder", true},
        {root + "/folder/", true},
        {root + "/doc.pdf", false},
        {root + "/link.lnk", false},
        {root + "/missing", false},
        {root + "/missing/", true},
        {"", false},
    };
    for (const auto& c : cases) {
        // Both results start out wrong, so a call that left either one unset would fail. The
        // answer is 0 even for a missing or an empty path.
        bool isFolder = !c.isFolder;
        bool replaced = true;
        EXPECT_EQ(resolveShortcutPath(c.path, &isFolder, &replaced), 0) << c.path;
        EXPECT_EQ(isFolder, c.isFolder) << c.path;
        EXPECT_FALSE(replaced) << c.path;
    }
}

TEST(ShellNames, NamesFoldersAndShortExtensions)
{
    // Without a slash the name is the whole text, the result is kNoPathSeparator and the parent is
    // the path itself. A folder path ending in a slash has an empty name, and its parent is one
    // level up. Only a dot with three characters after it is stripped, so ".md" stays and ".txt"
    // becomes empty.
    const struct {
        const char* path;
        const char* name;
        std::int32_t nameResult;
        const char* parent;
        const char* stripped;
    } cases[] = {
        {"/home/ann/report.pdf", "report.pdf", 0, "/home/ann/", "/home/ann/report"},
        {"/home/ann/", "", 0, "/home/", "/home/ann/"},
        {"/home", "home", 0, "/", "/home"},
        {"pelrano.exe", "pelrano.exe", kNoPathSeparator, "pelrano.exe", "pelrano"},
        {".txt", ".txt", kNoPathSeparator, ".txt", ""},
        {"txt", "txt", kNoPathSeparator, "txt", "txt"},
        {"/a.b/notes.md", "notes.md", 0, "/a.b/", "/a.b/notes.md"},
        {"/", "", 0, "/", "/"},
        {"", "", kNoPathSeparator, "", ""},
    };
    for (const auto& c : cases) {
        // A Pascal string: byte 0 holds the length and the text starts at byte 1, which is how the
        // check below reads it.
        unsigned char name[kPascalBufferSize] = {};
        EXPECT_EQ(fileNamePart(c.path, name), c.nameResult) << c.path;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 1), name[0]), c.name) << c.path;
        EXPECT_EQ(parentFolder(c.path), c.parent) << c.path;
        EXPECT_EQ(stripShortExtension(c.path), c.stripped) << c.path;
    }
}

TEST(ShellNames, CompareNoCaseIgnoresCaseOnly)
{
    // The order is exactly -1, 0 or 1. By plain bytes "Banana" would come before "apple", since
    // capitals have lower codes. The accented pair shows that case folding goes beyond ASCII, and
    // the entries with \xff and \xfe, which are not valid UTF-8, must still compare in a stable
    // order.
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"Report", "report", 0},
        {"//PrintHost/", "//printhost/", 0},
        {"apple", "Banana", -1},
        {"banana", "Apple", 1},
        {"a", "ab", -1},
        {"", "", 0},
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", 0},
        {"abc", "abd", -1},
        {"a\xff", "A\xff", 0},
        {"a\xff", "a\xfe", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareNoCase(c.a, c.b), c.order) << c.a << " / " << c.b;
        // Swapping the arguments has to flip the sign, or sorting with this comparison would be
        // unreliable.
        EXPECT_EQ(compareNoCase(c.b, c.a), -c.order) << c.b << " / " << c.a;
    }
}

TEST_F(ShellHelpersTest, TheFileDialogRunsInTheFrameworksLoop)
{
    // The test answers each dialog from a timer, as a user would, while the loop runs.
    std::function<void(QFileDialog&)> answer;
    std::vector<QStringList> filters;
    QString suffix;
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, &user, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (dialog != nullptr && dialog->isVisible() &&
                (dialog->objectName() == QStringLiteral("fileDialog") ||
                 dialog->objectName() == QStringLiteral("folderDialog")) &&
                answer) {
                // Read before the answer runs, as the dialog may be gone once its call returns.
                filters.push_back(dialog->nameFilters());
                suffix = dialog->defaultSuffix();
                // Taken out and cleared before it is called, so a further tick while the dialog is
                // closing can't answer twice.
                auto once = std::move(answer);
                answer = nullptr;
                once(*dialog);
            }
        }
    });
    user.start();

    std::string path;
    std::uint32_t type = 1;
    answer = [&](QFileDialog& dialog) {
        dialog.selectFile(QString::fromStdString(root + "/doc.pdf"));
        // accept is protected in QFileDialog, so it is reached by name through the meta-object;
        // the direct connection makes it run at once.
        QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
    };
    ASSERT_TRUE(runFileDialog(&path, &type, false, {0x2E747874, 0x2E706466}, root, ""));
    EXPECT_EQ(path, root + "/doc.pdf");
    // The type is that of the file chosen, the second in the list given, not the first one
    // offered.
    EXPECT_EQ(type, 0x2E706466u);
    EXPECT_EQ(filters.back(), QStringList{QStringLiteral("Choose a file(*.txt,*.pdf) (*.txt *.pdf)")});

    answer = [&](QFileDialog& dialog) { dialog.reject(); };
    EXPECT_FALSE(runFileDialog(&path, &type, false, {}, root, ""));
    // Cancelling empties the path, even though it held the earlier choice.
    EXPECT_TRUE(path.empty());

    answer = [&](QFileDialog& dialog) {
        dialog.selectFile(QString::fromStdString(root + "/saved"));
        QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
    };
    ASSERT_TRUE(runFileDialog(&path, &type, true, {0x2E706466}, root, "untitled"));
    // When saving, the given type becomes the default suffix, and so "saved" comes back as
    // "saved.pdf".
    EXPECT_EQ(suffix, QStringLiteral("pdf"));
    EXPECT_EQ(path, root + "/saved.pdf");

    FileSpecTables tables(true);
    FileSpec spec;
    answer = [&](QFileDialog& dialog) {
        dialog.selectFile(QString::fromStdString(root + "/doc.pdf"));
        QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
    };
    // The same dialog can fill a FileSpec instead of a path; with no types given, the type still
    // comes from the chosen file.
    ASSERT_TRUE(runFileDialog(&spec, &type, false, {}, root, ""));
    EXPECT_EQ(fileSpecPath(spec), root + "/doc.pdf");
    EXPECT_EQ(type, 0x2E706466u);

    // The folder dialog starts in the given folder, offers folders and answers the chosen one;
    // cancelled, the folder stays.
    std::filesystem::create_directories(root + "/shared");
    // The string is both the starting folder and the result. A cancelled folder dialog leaves it
    // alone, whereas the file dialog above empties its path.
    std::string folder = root;
    QString started;
    answer = [&](QFileDialog& dialog) {
        started = dialog.directory().absolutePath();
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        dialog.selectFile(QString::fromStdString(root + "/shared"));
        QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
    };
    ASSERT_TRUE(runFolderDialog(folder));
    EXPECT_EQ(started.toStdString(), root);
    EXPECT_EQ(folder, root + "/shared");
    answer = [&](QFileDialog& dialog) { dialog.reject(); };
    EXPECT_FALSE(runFolderDialog(folder));
    EXPECT_EQ(folder, root + "/shared");
}

// Answers the folder dialog from a timer, as a user would while the framework's loop runs it:
// the visible dialog named "folderDialog" gets the answer set last, once.
class FolderDialogUser {
public:
    FolderDialogUser()
    {
        m_timer.setInterval(5);
        // The timer is sender and context at once, so the connection ends with it and the captured
        // object isn't called after its destruction.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(widget);
                if (dialog != nullptr && dialog->isVisible() &&
                    dialog->objectName() == QStringLiteral("folderDialog") && answer) {
                    // Cleared first for the same reason as in the test above; the callback may
                    // also set a new answer without losing it.
                    auto once = std::move(answer);
                    answer = nullptr;
                    once(*dialog);
                }
            }
        });
        m_timer.start();
    }
    std::function<void(QFileDialog&)> answer;

private:
    // Declared after the answer and therefore destroyed before it, so a tick can't meet a
    // destroyed callback.
    QTimer m_timer;
};

TEST_F(ShellHelpersTest, TheFolderChooserGivesTheAcceptedFolderAndKeepsThePathOtherwise)
{
    QString title;
    FolderDialogUser user;
    auto& answer = user.answer;
    // The returned callback keeps its own copy of the folder, since the argument is gone by the
    // time the dialog appears. The title is held by reference and must outlive the dialog.
    const auto choose = [&title](const std::string& chosen) {
        return [&title, chosen](QFileDialog& dialog) {
            title = dialog.windowTitle();
            dialog.selectFile(QString::fromStdString(chosen));
            // done is public in QDialog but protected in QFileDialog, hence the cast. It skips the
            // checks in QFileDialog's accept, which lets the last case below hand over a file as
            // the accepted choice.
            static_cast<QDialog&>(dialog).done(QDialog::Accepted);
        };
    };

    UString path("/kept");
    answer = choose(root + "/folder");
    // Without a title of its own the dialog uses the default one checked below.
    ASSERT_TRUE(chooseFolder(path, nullptr));
    EXPECT_EQ(utf8Of(path), root + "/folder");
    EXPECT_EQ(title, QStringLiteral("Choose directory"));

    answer = [&title](QFileDialog& dialog) {
        title = dialog.windowTitle();
        dialog.reject();
    };
    EXPECT_FALSE(chooseFolder(path, "Choose folder to use for file sharing"));
    EXPECT_EQ(title, QStringLiteral("Choose folder to use for file sharing"));
    EXPECT_EQ(utf8Of(path), root + "/folder");

    // A file is no folder.
    answer = choose(root + "/doc.pdf");
    // Accepting isn't enough: the chooser looks at the choice itself, answers false for a file and
    // keeps the earlier path.
    EXPECT_FALSE(chooseFolder(path, nullptr));
    EXPECT_EQ(utf8Of(path), root + "/folder");
}

// What the folder dialog shows a person, read from its widgets: its title, its two buttons and
// its "Look in" label, without the shortcut marks; and the accepting button's title with its mark.
struct FolderDialogWords {
    std::string title, accept, reject, lookIn, acceptMarked;
};

std::string plainWords(const QString& text)
{
    QString plain = text;
    // Qt's form for a script without case: the letter in brackets after the word.
    plain.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    // Has to come after the bracket removal. "选择(&C)" loses the whole bracket and "&Choose" only
    // the mark; taking the mark first would leave "(C)" behind.
    plain.remove(QLatin1Char('&'));
    return plain.toStdString();
}

// Must run while the dialog is open, because it reads live widgets. A button without the accept
// role is taken as the rejecting one, and a missing button box or label leaves its words empty,
// which then shows up in the comparison.
FolderDialogWords wordsOf(QFileDialog& dialog)
{
    FolderDialogWords words;
    words.title = dialog.windowTitle().toStdString();
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
        for (QAbstractButton* button : buttons->buttons()) {
            const QDialogButtonBox::ButtonRole role = buttons->buttonRole(button);
            (role == QDialogButtonBox::AcceptRole ? words.accept : words.reject) = plainWords(button->text());
            if (role == QDialogButtonBox::AcceptRole)
                words.acceptMarked = button->text().toStdString();
        }
    }
    if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel")))
        words.lookIn = plainWords(label->text());
    return words;
}

// The folder chooser (the settings' Choose and the first-run question) and the folder dialog
// speak the program's language, Qt's own words too: its buttons as the program's tables say
// them, its labels from Qt's translations; switching the language switches them. The button's
// shortcut is its first letter where the script has a case, else the English letter after the
// word, as Qt marks its own words in those languages (the first character cannot be typed).
TEST_F(ShellHelpersTest, TheFolderDialogsSpeakTheProgramsLanguage)
{
    struct Case {
        const char* code;
        FolderDialogWords words;
    };
    // Chinese and Japanese carry the shortcut as "(&C)" after the word. Russian and German have a
    // case, so there the mark stands before the word's own first letter.
    const Case cases[] = {
        {"cn", {"选择文件夹", "选择", "取消", "查找范围：", "选择(&C)"}},
        {"jp", {"", "選択", "", "", "選択(&C)"}},
        {"ru", {"", "Выбрать", "", "", "&Выбрать"}},
        {"de", {"Ordner auswählen", "Auswählen", "Abbrechen", "Suchen in:", "&Auswählen"}},
        {"en-us", {"Choose directory", "Choose", "Cancel", "Look in:", "&Choose"}},
    };
    // Optional so that a dialog that was not answered can be told from one whose words are empty.
    std::optional<FolderDialogWords> seen;
    FolderDialogUser user;
    for (const Case& c : cases) {
        AppLanguage::shared().setLanguage(c.code);
        // Both ways to the dialog are tried under the same language, with what was seen cleared in
        // between, so one can't pass on the other's words.
        for (const bool chooser : {true, false}) {
            seen.reset();
            user.answer = [&seen](QFileDialog& dialog) {
                seen = wordsOf(dialog);
                dialog.reject();
            };
            std::string folder = root;
            UString path;
            // The answer rejects the dialog, so both calls return false; the test is about the
            // words read before that.
            EXPECT_FALSE(chooser ? chooseFolder(path, nullptr) : runFolderDialog(folder));
            ASSERT_TRUE(seen.has_value()) << c.code;
            // Only the button where the rest are not given.
            if (!c.words.title.empty()) {
                EXPECT_EQ(seen->title, c.words.title) << c.code << (chooser ? " chooser" : " dialog");
                EXPECT_EQ(seen->reject, c.words.reject) << c.code;
                EXPECT_EQ(seen->lookIn, c.words.lookIn) << c.code;
            }
            EXPECT_EQ(seen->accept, c.words.accept) << c.code;
            EXPECT_EQ(seen->acceptMarked, c.words.acceptMarked) << c.code;
        }
    }
}

TEST_F(ShellHelpersTest, TheFolderChooserIsRefusedInServiceModeAndOffTheMainThread)
{
    UString path("/kept");
    // The expectation sits inside the thread because an exception leaving a thread's function ends
    // the program. The join keeps the captured path from being read while the thread may still use
    // it.
    std::thread other([&] { EXPECT_THROW(chooseFolder(path, nullptr), AppException); });
    other.join();
    setServiceMode(true);
    // A refusal is an exception, unlike a cancelled dialog, which returns false. Nothing answers
    // dialogs in this test, so one that did open would stay up.
    EXPECT_THROW(chooseFolder(path, nullptr), AppException);
    setServiceMode(false);
    EXPECT_EQ(utf8Of(path), "/kept");
}

TEST_F(ShellHelpersTest, TheBeepGoesThroughTheBeepHook)
{
    systemBeep();
    systemBeep();
    // One count for each call: two beeps in a row are not merged.
    EXPECT_EQ(beeps, 2);
}

} // namespace
} // namespace pelrano
