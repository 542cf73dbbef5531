// The program's clip manager on the desktop and in service mode: the clip folder opens through
// xdg-open (a recording one first on PATH), and a text goes onto the framework's clipboard.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include "app/clip_sharing.h"
#include "framework/support/application_fixture.h"
#include "framework/support/recording_opener.h"
#include "framework/windows/c_clipboard.h"
#include "server/clips/clip_clipboard.h"
#include "server/clips/clip_manager.h"
#include "settings/preferences.h"

namespace pelrano {
namespace {

// Both tests build a ClipSharing over settings rooted in a temporary folder, where the second
// constructor argument chooses service mode (true) or the desktop (false), and act through its
// manager. Results are read from outside: the opener's log for the folder, the Qt clipboard and
// the framework's clipboard for the text. Service mode and desktop run against the same log and
// clipboard, so a service call without effect shows as unchanged content.
class ClipSharingTest : public test::ApplicationTest {
protected:
    void SetUp() override
    {
        test::ApplicationTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        ::mkdir((root + "/data").c_str(), 0700);
        opener = std::make_unique<test::RecordingOpener>(root);
        PreferencesContext context;
        // The data folder is given with its trailing slash; the clip folder is expected right
        // under it, at data/Clipboard, which the fixture does not create.
        context.folders.startupDataFolder = UString((root + "/data/").c_str());
        settings = std::make_unique<Preferences>(std::move(context));
        // The Qt clipboard belongs to the process, not to the fixture, so content from an earlier
        // test would still be on it.
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        // Released before the base fixture's teardown, the reverse of the order in SetUp.
        opener.reset();
        test::ApplicationTest::TearDown();
    }

    QTemporaryDir dir;
    std::string root;
    std::unique_ptr<test::RecordingOpener> opener;
    std::unique_ptr<Preferences> settings;
};

TEST_F(ClipSharingTest, TheClipFolderOpensOnTheDesktopOnly)
{
    // Run first on purpose: had service mode opened the folder, the log would hold one line more
    // than the single one expected after the desktop call.
    ClipSharing(*settings, true, {}).manager->openClipFolder();
    ClipSharing sharing(*settings, false, {});
    sharing.manager->openClipFolder();
    const std::string folder = root + "/data/Clipboard";
    EXPECT_EQ(opener->recorded(1), folder + "|\n") << "made when missing, one argument";
    sharing.manager->openClipFolder();
    EXPECT_EQ(opener->recorded(2), folder + "|\n" + folder + "|\n") << "nothing from service mode";
    EXPECT_TRUE(alerts.empty());
}

TEST_F(ClipSharingTest, ATextReplacesTheClipboardsContent)
{
    ClipSharing sharing(*settings, false, {});
    CClipboard& clipboard = *app->GetClipboard();
    QImage picture(3, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    sharing.clipboard->setContent(UString("old"), picture);
    // Proves the picture is there beforehand; without this the later check that it is gone could
    // pass on a clipboard that had no picture.
    ASSERT_TRUE(clipboard.GetData(CClipboard::kDIBFormat, nullptr));

    sharing.manager->setClipboardText(UString(u"https://example.org/p?\u00e9=1\nsecond"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromUtf8("https://example.org/p?\xc3\xa9=1\nsecond"));
    EXPECT_EQ(sharing.clipboard->text(), UString(u"https://example.org/p?\u00e9=1\nsecond"));
    EXPECT_FALSE(clipboard.GetData(CClipboard::kDIBFormat, nullptr))
        << "the picture went with the old content";

    ClipSharing(*settings, true, {}).manager->setClipboardText(UString("from the service"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromUtf8("https://example.org/p?\xc3\xa9=1\nsecond"));
    EXPECT_TRUE(alerts.empty());
}

} // namespace
} // namespace pelrano
