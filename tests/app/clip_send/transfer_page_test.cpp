// The transfer page on the main window: receivers fed to its table by fake DNS-SD replies, the
// send road against a listener on loopback, drops, given files and the clip preview.
#include "app/clip_send/transfer_page.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QCursor>
#include <QImage>
#include <QTemporaryDir>

#include "app/clip_panel.h"
#include "app/clip_send/clip_paths.h"
#include "app/clip_send/clip_preview_pane.h"
#include "app/clip_send/recipient_table.h"
#include "app/support/shell_director.h"
#include "core/bytes/unique_fd.h"
#include "core/text/code_page.h"
#include "framework/controls/c_3d_button.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/views/c_panorama.h"
#include "framework/views/c_progress_bar_pane.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/c_application.h"
#include "net/support/net_helpers.h"
#include "platform/socket_ops.h"
#include "platform/support/loop_helpers.h"
#include "server/client/pelrano_server.h"
#include "server/clips/clip_item.h"
#include "server/support/fake_dnssd.h"

namespace pelrano {
namespace {

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class TransferPageTest : public test::MainWindowTest {
protected:
    void SetUp() override
    {
        test::MainWindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        director = &build();
        TransferPage::Services services;
        services.loop = &loop();
        services.senderName = [] { return UString("OFFICE-PC.4821"); };
        services.alert = [this](const UString& text) { alerts.push_back(utf8Of(text)); };
        services.queuedAlert = [this](const UString& text) { alerts.push_back(utf8Of(text)); };
        services.openTempFile = [this](DataFileSource&) {};
        services.openFile = [this](const std::string& path) {
            opened.push_back(path);
            return true;
        };
        services.executeCommand = [this](std::int32_t command) { director->ExecuteCommand(command); };
        services.pageVisible = [this] { return director->templ.pages().transferPage->IsVisible(); };
        services.startupShowing = [this] { return startupStrip; };
        services.dnssd = &dnssd;
        page = std::make_unique<TransferPage>(std::move(services));
        page->build(*director->templ.pages().transferPage, director->GetWindow(), director);
        page->searchForRecipients();
    }
    void TearDown() override
    {
        page.reset();
        test::MainWindowTest::TearDown();
    }

    EventLoop& loop() { return app->GetEventLoop(); }
    RecipientTable& table() { return *page->recipientTable; }

    void receiver(const char* name, const char* host, std::uint16_t port, bool add = true)
    {
        test::reportService(table().discovery(), dnssd, name, add, host, port, {"model=abc"});
        ASSERT_TRUE(test::stepUntil(loop(), [this] { return table().discovery().pendingLookups() == 0; }));
    }
    void showTransferPage() { director->ExecuteCommand(kShowTransferPage); }
    // A click whose press may start the table's tracking loop: the release is queued first, so
    // the loop meets it.
    void clickAt(const Point& point)
    {
        CWindow& window = *director->GetWindow();
        const QPoint at(point.h, point.v);
        QCursor::setPos(window.canvasWidget().mapToGlobal(at));
        loop().post([&window, at] { sendMouse(window, QEvent::MouseButtonRelease, at); });
        sendMouse(window, QEvent::MouseButtonPress, at);
        ASSERT_TRUE(test::stepUntilIdle(loop()));
    }
    // The window point of a row's middle.
    Point rowPoint(std::int32_t row)
    {
        Point point{20, row * RecipientTable::kRowHeight + 25};
        table().FrameToWindowPoint(point);
        return point;
    }

    QTemporaryDir dir;
    std::string root;
    test::ShellDirector* director = nullptr;
    test::FakeDnssd dnssd;
    std::vector<std::string> alerts;
    std::vector<std::string> opened;
    std::unique_ptr<TransferPage> page;
    bool startupStrip = false;
};

TEST_F(TransferPageTest, TheFirstReceiverIsSelectedAndAClickOnTheEmptyTableAsksForTheAppPage)
{
    showTransferPage();
    clickAt(rowPoint(0));
    EXPECT_EQ(director->commands.back(), RecipientTable::kNoRecipientCommand);
    EXPECT_TRUE(page->recipientTable->emptyListPane->IsVisible());
    EXPECT_FALSE(table().sendButton->WantsClicks());

    receiver("Phone\\0321", "127.0.0.1", 9000);
    receiver("Tablet", "127.0.0.2", 9001);
    ASSERT_EQ(table().GetNumRows(), 2);
    EXPECT_TRUE(table().IsCellSelected(0, 0));
    EXPECT_FALSE(table().IsCellSelected(0, 1)) << "later receivers leave the selection";
    EXPECT_FALSE(page->recipientTable->emptyListPane->IsVisible());
    EXPECT_TRUE(table().sendButton->WantsClicks());
    EXPECT_EQ(utf8Of(table().sendButton->GetTitle()), "Paste");

    const std::size_t commands = director->commands.size();
    clickAt(rowPoint(1));
    EXPECT_TRUE(table().IsCellSelected(0, 1));
    EXPECT_EQ(director->commands.size(), commands) << "a click on a listed table only selects";

    receiver("Phone\\0321", "127.0.0.1", 9000, false);
    EXPECT_EQ(table().GetNumRows(), 1);
    UString network;
    page->networkNameText->GetText(network);
    EXPECT_EQ(utf8Of(network), "OFFICE-PC.4821");
}

TEST_F(TransferPageTest, TheFirstReceiverOfARunBringsThePageForwardOnce)
{
    ASSERT_FALSE(director->templ.pages().transferPage->IsVisible());
    receiver("A", "127.0.0.1", 1001);
    EXPECT_TRUE(director->templ.pages().transferPage->IsVisible());
    EXPECT_TRUE(table().IsCellSelected(0, 0));
    director->ExecuteCommand(kShowStatusPage);
    page->searchForRecipients();
    receiver("A", "127.0.0.1", 1001);
    EXPECT_FALSE(director->templ.pages().transferPage->IsVisible()) << "once per run";
}

// While the start-up strip shows, a receiver found waits for the strip to pass 0.3 of its way;
// the page then comes forward once, and a receiver found after that does not bring it again.
TEST_F(TransferPageTest, TheStartUpStripPast0Point3BringsThePageForwardOnceForAListedReceiver)
{
    const auto transferShows = [this] { return director->templ.pages().transferPage->IsVisible(); };
    startupStrip = true;
    page->startupProgressed(0.9);
    EXPECT_FALSE(transferShows()) << "nobody listed yet";
    receiver("A", "127.0.0.1", 1001);
    EXPECT_FALSE(transferShows()) << "the strip still shows";
    for (const double fraction : {0.0, 0.25, 0.3}) {
        page->startupProgressed(fraction);
        EXPECT_FALSE(transferShows()) << fraction;
    }
    page->startupProgressed(0.31);
    EXPECT_TRUE(transferShows());

    director->ExecuteCommand(kShowStatusPage);
    page->startupProgressed(0.5);
    startupStrip = false;
    page->searchForRecipients();
    receiver("A", "127.0.0.1", 1001);
    EXPECT_FALSE(transferShows()) << "once per run, whichever way it came";
}

TEST_F(TransferPageTest, ADoubleClickOpensAGivenFileWithTheDesktop)
{
    writeFile(root + "/a.txt", "text");
    page->addSendToFile(root + "/a.txt");
    ASSERT_EQ(page->clipPreview->previews().size(), 1u);
    page->clipPreview->openThumbnail(*page->clipPreview->previews()[0]);
    EXPECT_EQ(opened, std::vector<std::string>{root + "/a.txt"});
}

TEST_F(TransferPageTest, ATypedAddressOutsideThePortRangeIsRefused)
{
    table().manualAddressField->SetVisible(true);
    table().manualAddressLabel->SetVisible(true);
    showTransferPage();
    for (const char* text : {"192.168.1.20:70000", "myhost:80", "1.2.3.4.5"}) {
        table().manualAddressField->SetTextUString(UString(text));
        page->execute(TransferPage::kSendCommand);
    }
    EXPECT_EQ(alerts.size(), 3u);
    EXPECT_FALSE(page->sendingClip);
    EXPECT_EQ(table().currentServer(), nullptr);
}

TEST_F(TransferPageTest, SendTwiceSendsOnceAndTheControlsShowTheBusySend)
{
    const UniqueFd listener = test::listenOnLoopback(4);
    const std::uint16_t port = boundPort(listener.get());
    showTransferPage();
    receiver("Phone", "127.0.0.1", port);
    page->execute(TransferPage::kSendCommand);
    PelranoServer* first = table().currentServer();
    ASSERT_NE(first, nullptr);
    page->execute(TransferPage::kSendCommand);
    EXPECT_EQ(table().currentServer(), first);
    EXPECT_TRUE(page->sendingClip);
    EXPECT_FALSE(table().sendButton->IsVisible());
    EXPECT_TRUE(page->sendProgressBar->IsVisible());
    EXPECT_TRUE(page->cancelSendButton->IsVisible());

    UniqueFd peer;
    ASSERT_TRUE(test::acceptInto(loop(), listener.get(), peer));
    ASSERT_TRUE(test::stepUntilIdle(loop()));
    pollfd pending{listener.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&pending, 1, 0), 0) << "one connection only";
    peer.reset();
    ASSERT_TRUE(test::stepUntil(loop(), [this] { return !page->sendingClip; }));
    EXPECT_TRUE(table().sendButton->IsVisible());
    EXPECT_FALSE(page->sendProgressBar->IsVisible());
}

TEST_F(TransferPageTest, DroppedFilesGoInOrderToTheRowDroppedOnAndWaitWhileASendRuns)
{
    showTransferPage();
    receiver("A", "127.0.0.1", 1001);
    receiver("B", "127.0.0.2", 1002);
    receiver("C", "127.0.0.3", 1003);
    writeFile(root + "/notes.TXT", "text");
    writeFile(root + "/photo.JPG", "jpeg");
    writeFile(root + "/shot.png", "png");
    std::filesystem::create_directory(root + "/folder");
    const std::vector<std::string> paths = {root + "/notes.TXT", root + "/folder", root + "/photo.JPG",
                                            root + "/missing", root + "/shot.png"};

    page->sendingClip = true; // another send runs: the drop stays pending
    const Point second = rowPoint(1);
    page->dropFilesOnRecipient(paths, second.h, second.v);
    ASSERT_NE(table().pendingClipData, nullptr);
    ClipboardData& clip = *table().pendingClipData;
    ASSERT_EQ(clip.items.count(), 3);
    const char* const types[] = {"text", "jpg", "public.data"};
    const char* const names[] = {"notes.TXT", "photo.JPG", "shot.png"};
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(utf8Of(clip.items.get(i)->type), types[i]);
        EXPECT_EQ(utf8Of(clip.items.get(i)->name), names[i]);
    }
    EXPECT_EQ(table().currentServer(), nullptr);

    ClipboardData* kept = table().pendingClipData.get();
    const Point below = rowPoint(5);
    page->dropFilesOnRecipient({root + "/notes.TXT"}, below.h, below.v);
    EXPECT_EQ(table().pendingClipData.get(), kept) << "a drop outside the rows changes nothing";
    page->dropFilesOnRecipient({root + "/missing"}, second.h, second.v);
    EXPECT_EQ(table().pendingClipData, nullptr) << "a drop without items leaves none pending";

    page->sendingClip = false;
    page->dropFilesOnRecipient({root + "/notes.TXT"}, second.h, second.v);
    ASSERT_NE(table().currentServer(), nullptr);
    EXPECT_EQ(utf8Of(table().currentServer()->getAddress()), "127.0.0.2");
    EXPECT_EQ(table().pendingClipData, nullptr) << "the send took it";
    // Nobody listens there: the send ends, and the alert says why.
    ASSERT_TRUE(test::stepUntil(loop(), [this] { return !page->sendingClip; }));
    EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(TransferPageTest, GivenFilesSwitchTheModeAndThePreviewKeepsReordersAndDropsThumbnails)
{
    writeFile(root + "/a.txt", std::string(5000, 'x'));
    writeFile(root + "/b.jpeg", "not read");
    QImage(8, 6, QImage::Format_RGB32).save(QString::fromStdString(root + "/c.JPG"), "JPG");
    showTransferPage();
    EXPECT_TRUE(page->folderButton->IsVisible());
    EXPECT_FALSE(page->cancelFilesButton->IsVisible());
    EXPECT_FALSE(page->copyButton->WantsClicks());

    page->addSendToFile(root + "/a.txt");
    page->addSendToFile(root + "/b.jpeg");
    page->addSendToFile(root + "/a.txt");
    ClipPreviewPane& preview = *page->clipPreview;
    ASSERT_EQ(preview.previews().size(), 2u) << "a path given twice has one thumbnail";
    EXPECT_EQ(page->sendToFiles().size(), 3u);
    EXPECT_TRUE(preview.previews()[0]->isSelected());
    const std::string shown = utf8Of(preview.previews()[0]->text());
    EXPECT_GT(std::count(shown.begin(), shown.end(), 'x'), 0);
    EXPECT_LE(std::count(shown.begin(), shown.end(), 'x'), 1000) << "at most the first 1000 characters";
    EXPECT_TRUE(preview.previews()[1]->picture().isNull()) << ".jpeg shows its name";
    EXPECT_EQ(utf8Of(preview.previews()[1]->text()), "b.jpeg");
    EXPECT_FALSE(page->folderButton->IsVisible());
    EXPECT_FALSE(page->copyButton->IsVisible());
    EXPECT_TRUE(page->cancelFilesButton->IsVisible());
    UString title;
    page->clipArchiveTitle->GetText(title);
    EXPECT_EQ(utf8Of(title), "Send selected clips");
    EXPECT_EQ(utf8Of(table().sendButton->GetTitle()), "Send selected clips");

    ClipPreview* kept = preview.previews()[0];
    preview.sendToFiles = {root + "/c.JPG", root + "/a.txt"};
    preview.refresh();
    ASSERT_EQ(preview.previews().size(), 2u);
    EXPECT_EQ(preview.previews()[1], kept) << "kept and moved after the new one";
    EXPECT_FALSE(preview.previews()[0]->picture().isNull()) << ".JPG is a picture";

    preview.thumbnailClicked(*preview.previews()[0], true);
    EXPECT_FALSE(kept->isSelected());
    EXPECT_EQ(preview.selectedPaths(), std::vector<std::string>{root + "/c.JPG"});

    page->execute(TransferPage::kCancelFilesCommand);
    EXPECT_TRUE(preview.previews().empty());
    EXPECT_TRUE(page->folderButton->IsVisible());
    EXPECT_FALSE(page->cancelFilesButton->IsVisible());
    EXPECT_EQ(utf8Of(table().sendButton->GetTitle()), "Paste");
}

TEST_F(TransferPageTest, OnlyARefreshThatAddsAThumbnailScrollsBackToTheTop)
{
    ClipPreviewPane& preview = *page->clipPreview;
    for (int i = 0; i < 20; ++i) {
        const std::string path = root + "/" + std::to_string(i) + ".txt";
        writeFile(path, "line");
        preview.sendToFiles.push_back(path);
    }
    preview.refresh();
    Rect bounds;
    preview.scrolledArea()->GetBounds(bounds);
    ASSERT_GT(bounds.height(), 180);
    preview.scrolledArea()->ScrollTo(Point{0, 60}, false);
    preview.sendToFiles.pop_back();
    preview.refresh();
    Point position;
    preview.scrolledArea()->GetScrollPosition(position);
    EXPECT_EQ(position.v, 60) << "a removal keeps the position";
    preview.sendToFiles.push_back(root + "/19.txt");
    preview.refresh();
    preview.scrolledArea()->GetScrollPosition(position);
    EXPECT_EQ(position.v, 0);
}

TEST_F(TransferPageTest, AHugeFileIsPreviewedWithoutReadingIt)
{
    const std::string huge = root + "/huge.txt";
    {
        std::ofstream file(huge, std::ios::binary);
    }
    std::filesystem::resize_file(huge, 2LL * 1024 * 1024 * 1024);
    const std::string picture = root + "/huge.jpg";
    {
        std::ofstream file(picture, std::ios::binary);
    }
    std::filesystem::resize_file(picture, ClipPreview::kPictureLimit + 1);
    page->addSendToFile(huge);
    page->addSendToFile(picture);
    ClipPreviewPane& preview = *page->clipPreview;
    ASSERT_EQ(preview.previews().size(), 2u);
    EXPECT_TRUE(preview.previews()[1]->picture().isNull());
    EXPECT_EQ(utf8Of(preview.previews()[1]->text()), "huge.jpg");
}

} // namespace
} // namespace pelrano
