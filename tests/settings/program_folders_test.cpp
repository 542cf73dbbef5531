#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/bytes/data_file_source.h"
#include "core/support/app_error.h"
#include "settings/program_folders.h"
#include "settings/support/record_bytes.h"
#include "settings/temp_files.h"
#include "support/patience.h"
#include "support/test_files.h"

#include <gio/gdesktopappinfo.h>

namespace pelrano {
namespace {

namespace fs = std::filesystem;

// A temporary HOME with the XDG variables pointing inside it; restored afterwards.
class TempHome : public testing::Test {
protected:
    UString path(const std::string& relative) const { return UString((m_home + relative).c_str()); }

    test::TempFolder m_folder;
    std::string m_home = m_folder.path();
    test::ScopedEnv m_homeVariable{"HOME", m_home.c_str()};
    test::ScopedEnv m_configHome{"XDG_CONFIG_HOME", (m_home + "/config").c_str()};
    test::ScopedEnv m_dataHome{"XDG_DATA_HOME", (m_home + "/data").c_str()};
    test::ScopedEnv m_documents{"XDG_DOCUMENTS_DIR", nullptr};
};

TEST_F(TempHome, XdgFoldersAndTheDocumentsFolder)
{
    EXPECT_EQ(utf8(xdgConfigHome()), m_home + "/config");
    EXPECT_EQ(utf8(xdgDataHome()), m_home + "/data");
    EXPECT_EQ(utf8(userDocumentsFolder()), m_home + "/Documents");
    fs::create_directories(m_home + "/config");
    std::ofstream(m_home + "/config/user-dirs.dirs") << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
    EXPECT_EQ(utf8(userDocumentsFolder()), m_home + "/Docs");
    ::setenv("XDG_DOCUMENTS_DIR", (m_home + "/Elsewhere/").c_str(), 1);
    EXPECT_EQ(utf8(userDocumentsFolder()), m_home + "/Elsewhere");
    ::setenv("XDG_DATA_HOME", "relative/path", 1);
    EXPECT_EQ(utf8(xdgDataHome()), m_home + "/.local/share");
}

TEST_F(TempHome, StartupDataFolderIsTakenWithItsSlash)
{
    fs::create_directories(m_home + "/data/pelrano");
    ProgramFolders folders({path("/data/pelrano/"), UString("/usr/bin/"), false});
    EXPECT_EQ(utf8(folders.getDocumentsDirectory()), m_home + "/data/pelrano/");
    EXPECT_EQ(utf8(folders.getClipboardDirectory()), m_home + "/data/pelrano/Clipboard");
    EXPECT_EQ(utf8(folders.getUpdateInfoDirectory()), m_home + "/data/pelrano/.UpdateInfo");
    // The temporary folder is private, also when it was left more open.
    fs::create_directories(m_home + "/data/pelrano/tmp");
    fs::permissions(m_home + "/data/pelrano/tmp", fs::perms::all);
    EXPECT_EQ(utf8(folders.getTempDirectory()), m_home + "/data/pelrano/tmp");
    EXPECT_EQ(fs::status(m_home + "/data/pelrano/tmp").permissions(), fs::perms::owner_all);
    struct Case {
        const UString& (ProgramFolders::*get)();
        const char* name;
    };
    const Case cases[] = {{&ProgramFolders::getServerCacheDirectory, ".ServerCache"},
                          {&ProgramFolders::getUpdatesDirectory, "Updates"},
                          {&ProgramFolders::getTemplatesDirectory, "Templates"},
                          {&ProgramFolders::getQueueDirectory, "Queue"},
                          {&ProgramFolders::getHtmlTempDirectory, "htmp"},
                          {&ProgramFolders::getCoverPagesDirectory, "Cover Pages"}};
    for (const Case& c : cases) {
        const UString& first = (folders.*c.get)();
        EXPECT_EQ(utf8(first), m_home + "/data/pelrano/" + c.name) << "one slash between them";
        EXPECT_TRUE(fs::is_directory(m_home + "/data/pelrano/" + c.name)) << c.name;
        EXPECT_EQ(&(folders.*c.get)(), &first) << c.name;
    }
    // The settings folder is the XDG config folder's, private.
    EXPECT_EQ(utf8(folders.getSettingsDirectory()), m_home + "/config/pelrano");
    struct stat st {};
    ASSERT_EQ(::stat((m_home + "/config/pelrano").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700U);

    // A shared folder that is gone is replaced by "Pelrano Files".
    UString shared("/nonexistent/shared");
    EXPECT_EQ(utf8(folders.getSharedFilesDirectory(shared)), m_home + "/data/pelrano/Pelrano Files");
    EXPECT_TRUE(fs::is_directory(m_home + "/data/pelrano/Pelrano Files"));
    UString chosen = path("/Documents");
    fs::create_directories(m_home + "/Documents");
    EXPECT_EQ(utf8(folders.getSharedFilesDirectory(chosen)), m_home + "/Documents");

    // Clearing removes the work folders' trees.
    std::ofstream(m_home + "/data/pelrano/tmp/x.txt") << "x";
    std::ofstream(m_home + "/data/pelrano/htmp/y.html") << "y";
    folders.clearTempDirectories();
    EXPECT_FALSE(fs::exists(m_home + "/data/pelrano/tmp"));
    EXPECT_FALSE(fs::exists(m_home + "/data/pelrano/htmp"));
}

TEST_F(TempHome, FallbacksWhenTheStartupFolderIsMissing)
{
    // Installed on the system file system: a legacy folder in the data home wins over one in the
    // program folder.
    fs::create_directories(m_home + "/data/Orvandelle Print");
    fs::create_directories(m_home + "/prog/Orvandelle Print");
    ProgramFolders legacy({path("/missing/"), path("/prog/"), false});
    if (legacy.programFolderOnSystemDrive()) {
        EXPECT_EQ(utf8(legacy.getDocumentsDirectory()), m_home + "/data/Orvandelle Print");
    }

    // With neither, "Pelrano" is made in the documents folder.
    fs::remove_all(m_home + "/data/Orvandelle Print");
    fs::remove_all(m_home + "/prog/Orvandelle Print");
    fs::create_directories(m_home + "/Documents");
    ProgramFolders made({UString(), UString("/"), false});
    ASSERT_TRUE(made.programFolderOnSystemDrive());
    EXPECT_EQ(utf8(made.getDocumentsDirectory()), m_home + "/Documents/Pelrano");
    EXPECT_TRUE(fs::is_directory(m_home + "/Documents/Pelrano"));

    // Not a system install: no documents folder, the data home's product folder must exist; its
    // absence fails at once with 109.
    ProgramFolders portable({UString(), UString("/proc/"), false});
    EXPECT_FALSE(portable.programFolderOnSystemDrive());
    const AppError failure = appErrorOf([&] { portable.getDocumentsDirectory(); });
    EXPECT_EQ(failure.code, 109);
    EXPECT_NE(
        failure.message.find("Couldn't create a documents directory at " + m_home + "/data/pelrano/Pelrano"),
        std::string::npos);
}

TEST_F(TempHome, TemporaryFileNamesAreUniqueAndPrivate)
{
    fs::create_directories(m_home + "/data/pelrano");
    ProgramFolders folders({path("/data/pelrano/"), UString("/usr/bin/"), false});
    std::int32_t counter = 0;
    TempFiles temp(folders, counter);
    const std::string dir = m_home + "/data/pelrano/tmp/PrintPreferences/";
    std::ofstream(m_home + "/stale") << "";
    fs::create_directories(dir + "print-4.tif"); // a folder under a candidate name is skipped

    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {{"dfs.txt", "dfs-1.txt"},     {"dfs.bmp", "dfs-2.bmp"}, {"dfs.", "dfs-3"},
                          {"print.tif", "print-5.tif"}, {"a.b.c", "a.b-6.c"},     {"report", "-7"}};
    for (const Case& c : cases) {
        UString out;
        temp.makeTempFilePath(out, UString(c.name));
        EXPECT_EQ(utf8(out), dir + c.expected) << c.name;
        struct stat st {};
        ASSERT_EQ(::lstat((dir + c.expected).c_str(), &st), 0) << c.name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
        EXPECT_EQ(st.st_mode & 0777, 0600U) << c.name;
    }
    struct stat folder {};
    ASSERT_EQ(::stat(dir.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700U);

    // A link planted under the next name is not followed: the name is skipped.
    fs::create_symlink(m_home + "/stale", dir + "x-8.y");
    UString out;
    temp.makeTempFilePath(out, UString("x.y"));
    EXPECT_EQ(utf8(out), dir + "x-9.y");

    counter = 0;
    temp.makeTempFilePath(out, UString("dfs.txt"));
    EXPECT_EQ(utf8(out), dir + "dfs-2.txt"); // dfs-1.txt, still on disk, is skipped after a restart
}

TEST_F(TempHome, TemporaryFileGoesAwayWithItsSource)
{
    fs::create_directories(m_home + "/data/pelrano");
    ProgramFolders folders({path("/data/pelrano/"), UString("/usr/bin/"), false});
    std::int32_t counter = 0;
    TempFiles temp(folders, counter);
    std::string name;
    {
        DataFileSource source;
        temp.openTempFile(source, "txt");
        UString where;
        name = utf8(source.getPath(where));
        EXPECT_EQ(name, m_home + "/data/pelrano/tmp/PrintPreferences/dfs-1.txt");
        source.appendBytes("hello", 5);
        source.flush();
        EXPECT_TRUE(fs::exists(name));
        DataFileSource sharing(source);
        source.closeFile();
        EXPECT_TRUE(fs::exists(name)); // still shared
    }
    EXPECT_FALSE(fs::exists(name));
    {
        DataFileSource unused;
        temp.openTempFile(unused, "bmp");
        UString where;
        name = utf8(unused.getPath(where));
    }
    EXPECT_FALSE(fs::exists(name)); // deleted also when nothing was written
}

TEST_F(TempHome, StartupEntryValidatesAndFollowsTheSwitch)
{
    const std::string entry = m_home + "/config/autostart/pelrano.desktop";
    EXPECT_EQ(utf8(startupEntryPath()), entry);
    ASSERT_TRUE(updateStartupEntry(true, UString("/opt/Pel rano/bin/pelrano \"$x\"")).ok());
    ASSERT_TRUE(fs::exists(entry));
    std::ifstream in(entry);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Exec=\"/opt/Pel rano/bin/pelrano \\\\\"\\\\$x\\\\\"\"\n"), std::string::npos)
        << text;
    const std::string command = "desktop-file-validate '" + entry + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;

    EXPECT_TRUE(updateStartupEntry(false, UString("/usr/bin/pelrano")).ok());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(updateStartupEntry(true, UString("/bin/a\nb")).error(), EINVAL);
}

// The Exec argument of each kind of path, as the file holds it: every path in double quotes, the
// quoting's escapes doubled by the string value's, "%" doubled, and no line break.
TEST(DesktopExecArgument, QuotesEachReservedCharacter)
{
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/pelrano", R"("/usr/bin/pelrano")"},
        {"/opt/Pel rano/pelrano", R"("/opt/Pel rano/pelrano")"},
        {"/tmp/100%/pelrano", R"("/tmp/100%%/pelrano")"},
        {"/tmp/%f/pelrano", R"("/tmp/%%f/pelrano")"},
        {"/tmp/a\"b/pelrano", R"("/tmp/a\\"b/pelrano")"},
        {"/tmp/a`b$c/pelrano", R"("/tmp/a\\`b\\$c/pelrano")"},
        {"/tmp/a\\b/pelrano", R"("/tmp/a\\\\b/pelrano")"},
        {"/tmp/it's;(x)|y&z<>~*?#/pelrano", R"("/tmp/it's;(x)|y&z<>~*?#/pelrano")"},
        {"/tmp/Übersicht/ペルラノ", R"("/tmp/Übersicht/ペルラノ")"},
        {"/tmp/a\nb/pelrano", ""},
        {"/tmp/a\rb/pelrano", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktopExecArgument(c.path), c.exec) << c.path;
}

// desktop-file-validate reads each written entry as valid, "%" included.
TEST_F(TempHome, StartupEntryWithPercentAndQuotesValidates)
{
    const std::string entry = m_home + "/config/autostart/pelrano.desktop";
    ASSERT_TRUE(updateStartupEntry(true, UString("/opt/100% sure/`pel`\\rano")).ok());
    std::ifstream in(entry);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A "%" runs the program through env: see GLibReadsAndStartsTheStartupEntryOfAPathWithPercent.
    EXPECT_NE(text.find("Exec=env \"/opt/100%% sure/\\\\`pel\\\\`\\\\\\\\rano\"\n"), std::string::npos)
        << text;
    const std::string command = "desktop-file-validate '" + entry + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
}

// A GNOME session reads the log-on entry through GLib, which looks for the Exec line's program
// before it reads "%%" as "%": it takes the entry of a program in a folder with a "%" (and a blank),
// and starting it runs that program.
TEST_F(TempHome, GLibReadsAndStartsTheStartupEntryOfAPathWithPercent)
{
    // No session bus: GLib's note of the start goes nowhere, at once.
    const test::ScopedEnv noBus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
    for (const char* folderName : {"100% sure", "plain", "%f and %%"}) {
        SCOPED_TRACE(folderName);
        const std::string folder = m_home + "/" + folderName;
        fs::create_directories(folder);
        const std::string program = folder + "/pelrano";
        const std::string started = m_home + "/started.txt";
        fs::remove(started);
        test::writeWholeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" > '" + started + ".part'\nmv '" +
                                          started + ".part' '" + started + "'\n");
        fs::permissions(program, fs::perms::owner_all);
        ASSERT_TRUE(updateStartupEntry(true, UString(program.c_str())).ok());
        const std::string entry = m_home + "/config/autostart/pelrano.desktop";
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
        ASSERT_NE(info, nullptr) << "GLib refused the entry: " << test::readWholeFile(entry);
        GError* error = nullptr;
        const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error) != 0;
        EXPECT_TRUE(launched) << (error != nullptr ? error->message : "");
        if (error != nullptr)
            g_error_free(error);
        g_object_unref(info);
        if (!launched)
            continue;
        const auto end = std::chrono::steady_clock::now() + test::kPatience;
        while (!fs::exists(started) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(test::readWholeFile(started), program + "\n");
    }
}

// An autostart "folder" that is a file: the entry cannot be written, and the answer says why.
TEST_F(TempHome, AnUnwritableStartupEntrySaysWhy)
{
    std::filesystem::create_directories(m_home + "/config");
    test::writeWholeFile(m_home + "/config/autostart", "not a folder");
    const SystemResult written = updateStartupEntry(true, UString("/usr/bin/pelrano"));
    EXPECT_FALSE(written.ok());
    EXPECT_TRUE(written.error() == ENOTDIR || written.error() == EEXIST) << written.message();
    EXPECT_TRUE(updateStartupEntry(false, UString("/usr/bin/pelrano")).ok()) << "no entry: as asked";
}

} // namespace
} // namespace pelrano
