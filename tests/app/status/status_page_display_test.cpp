// The status page's panes driven by the server status over the service's status file, by the
// main logger's status periods and by lines from other threads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

#include "app/app_loggers.h"
#include "app/news/news_text.h"
#include "app/rounded_panel.h"
#include "app/status/status_page.h"
#include "app/support/shell_director.h"
#include "framework/controls/c_3d_button.h"
#include "framework/text/c_edit_text.h"
#include "framework/views/c_progress_bar_pane.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/window_canvas.h"
#include "printing/conditional_logger.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// Gives the pane's text as UTF-8 bytes, which the row with the German status text relies on when
// it compares.
std::string paneText(const CTextPane* pane)
{
    UString text;
    pane->GetText(text);
    return text.toMultiByte(65001);
}

std::string messageText(const StatusPagePanes& panes)
{
    // Qt joins the text blocks with a plain line feed here, so expected texts separate lines with
    // \n whatever line ends were put in.
    return panes.messageText->PlainTextEdit()->toPlainText().toStdString();
}

// How many pixels of the pane's frame have exactly the colour, in the window as drawn.
int pixelsOf(CWindow& window, const CPane& pane, ColourValue colour)
{
    const QImage image = test::grabWindow(window.canvasWidget());
    // GetFrame fills the rectangle and FrameToWindowRect then converts it in place, so that it
    // indexes the image of the whole window. Right and bottom are exclusive.
    Rect frame;
    pane.GetFrame(frame);
    pane.FrameToWindowRect(frame);
    const QRgb wanted = qRgb(redOf(colour), greenOf(colour), blueOf(colour));
    int count = 0;
    for (int y = frame.top; y < frame.bottom; ++y) {
        // Blended pixels at the edges of letters don't match; callers therefore ask for more than
        // zero or exactly zero, not for a certain count.
        for (int x = frame.left; x < frame.right; ++x)
            count += image.pixel(x, y) == wanted ? 1 : 0;
    }
    return count;
}

// A logger that keeps nothing: the main logger's target.
class SilentLogger : public Logger {
public:
    void log(const UString&) override {}
    void logVerbose(const UString&) override {}
};

// Feeds a ServerStatus from members of the fixture instead of a real service. The environment's
// callbacks capture the fixture and read its members at each call, so a test changes
// serviceInstalled or serviceRunning, or writes the file, and the next refresh sees it.
class StatusPageDisplayTest : public test::StatusPageWindowTest {
protected:
    ServerStatus::Environment environment()
    {
        ServerStatus::Environment e;
        e.hasService = [this] { return serviceInstalled; };
        e.isServiceRunning = [this] { return serviceRunning; };
        e.serviceDataFolder = [this](UString& out) {
            out = UString(folder.path().c_str());
            return true;
        };
        e.log = [this](const UString& line) { logLines.push_back(line.toMultiByte(65001)); };
        return e;
    }
    // Writes the file as the service would, with a modification time that differs from the last.
    void serviceWrites(const std::string& bytes)
    {
        const std::string path = folder.file("status.txt");
        test::writeWholeFile(path, bytes);
        // A made-up clock that moves one whole second per write (1000001, then 1000002), since
        // real times of two quick writes could be equal. UTIME_OMIT leaves the access time alone.
        const timespec times[2] = {{0, UTIME_OMIT}, {++fileSeconds, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    test::TempFolder folder;
    bool serviceInstalled = true;
    bool serviceRunning = true;
    time_t fileSeconds = 1000000;
    std::vector<std::string> logLines;
};

TEST_F(StatusPageDisplayTest, TheServiceStatusFileFillsThePanesInItsColours)
{
    ServerStatus status(environment());
    status.setPanes(page.get());
    status.refreshServerStatus();
    EXPECT_EQ(std::string(panes().startButton->GetTitle().toMultiByte(65001)), "Stop");
    // No status file has been written yet: a running service without one reads "Started".
    EXPECT_EQ(paneText(panes().serverStatusText), "Started");
    EXPECT_TRUE(panes().serviceNotice->IsVisible());

    struct Row {
        const char* name;
        std::string bytes;
        const char* status;
        const char* address;
        const char* port;
        bool red;
        const char* messages;
    };
    // The colour follows the state line and not the status text, so the German "Läuft" is grey
    // like "Running", while checking and error are red. The byte-order mark must not become part
    // of the first key, and a key without a tab or with nothing after it gives an empty field. An
    // error line with no text adds no message.
    const std::vector<Row> rows = {
        {"plain", "status\tRunning\naddress\t10.1.1.1\nport\t8080\nstate\trunning", "Running", "10.1.1.1",
         "8080", false, ""},
        {"byte-order mark and a German service that runs",
         "\xEF\xBB\xBFstatus\tL\xC3\xA4uft\naddress\t10.1.1.2\nport\t8081\nstate\trunning", "L\xC3\xA4uft",
         "10.1.1.2", "8081", false, ""},
        {"CR LF", "status\tRunning\r\naddress\t10.1.1.3\r\nport\t8082\r\nstate\trunning\r\n", "Running",
         "10.1.1.3", "8082", false, ""},
        {"lines without a tab", "status\tChecking...\naddress\nport\nstate\tchecking", "Checking...", "", "",
         true, ""},
        {"empty values", "status\tError\naddress\t\nport\t\nstate\terror\nerror\t", "Error", "", "", true,
         ""},
        {"error line",
         "status\tError\naddress\t10.1.1.6\nport\t8084\nstate\terror\nerror\tPort 8084 is taken", "Error",
         "10.1.1.6", "8084", true, "Port 8084 is taken"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Messages pile up in the pane, so one row's error text would otherwise still be there for
        // the next.
        page->clearMessages();
        serviceWrites(row.bytes);
        status.refreshServerStatus();
        EXPECT_EQ(paneText(panes().serverStatusText), row.status);
        EXPECT_EQ(paneText(panes().serverAddressText), row.address);
        EXPECT_EQ(paneText(panes().serverPortText), row.port);
        EXPECT_EQ(messageText(panes()), row.messages);
        EXPECT_EQ(panes().messageText->IsVisible(), *row.messages != '\0');
        const ColourValue shown = row.red ? kStatusRed : kStatusGrey;
        const ColourValue other = row.red ? kStatusGrey : kStatusRed;
        EXPECT_GT(pixelsOf(window(), *panes().serverStatusText, shown), 0);
        // The absence of the other colour shows that the earlier row's colour was replaced for the
        // whole text.
        EXPECT_EQ(pixelsOf(window(), *panes().serverStatusText, other), 0);
    }

    // The service stops: "Stopped" in red, no address, "Start".
    serviceRunning = false;
    status.refreshServerStatus();
    EXPECT_EQ(std::string(panes().startButton->GetTitle().toMultiByte(65001)), "Start");
    EXPECT_EQ(paneText(panes().serverStatusText), "Stopped");
    EXPECT_EQ(paneText(panes().serverAddressText), "");
    EXPECT_GT(pixelsOf(window(), *panes().serverStatusText, kStatusRed), 0);

    // Removed: the notice goes; the own server's state shows.
    serviceInstalled = false;
    status.refreshServerStatus();
    EXPECT_FALSE(panes().serviceNotice->IsVisible());
    EXPECT_EQ(paneText(panes().serverStatusText), "Stopped");
}

TEST_F(StatusPageDisplayTest, TheOwnServerReadsPreparingWhileTheStartUpStripShows)
{
    // Without a service the page shows the program's own server, whose running state the test sets
    // directly below rather than starting a listener.
    serviceInstalled = false;
    ServerStatus status(environment());
    status.setPanes(page.get());
    status.listenerRunning = true;
    EXPECT_TRUE(page->isReadyToSettle());
    page->showStartupProgress(UString("Checking printers"), 0.5);
    EXPECT_TRUE(panes().startupPanel->IsVisible());
    EXPECT_FALSE(page->isReadyToSettle());
    EXPECT_EQ(paneText(panes().startupText), "Checking printers");
    // Half is compared as an integer division of the bar's total, so an odd total rounds down.
    EXPECT_EQ(panes().startupProgress->GetRecord().filled, panes().startupProgress->GetRecord().total / 2);
    status.showServiceStatus();
    EXPECT_EQ(paneText(panes().serverStatusText), "Preparing");
    EXPECT_GT(pixelsOf(window(), *panes().serverStatusText, kStatusGrey), 0);

    // An empty text with the full fraction ends the strip. Only then may the page settle and the
    // same running listener read "Running".
    page->showStartupProgress(UString(), 1.0);
    EXPECT_FALSE(panes().startupPanel->IsVisible());
    EXPECT_TRUE(page->isReadyToSettle());
    status.showServiceStatus();
    EXPECT_EQ(paneText(panes().serverStatusText), "Running");
}

TEST_F(StatusPageDisplayTest, AnUnreadableStatusFileCountsAsMissingAndIsLoggedOnce)
{
    ServerStatus status(environment());
    status.setPanes(page.get());
    serviceWrites("status\tRunning\nstate\trunning");
    const std::string path = folder.file("status.txt");
    ::chmod(path.c_str(), 0);
    ::chmod(folder.path().c_str(), 0755);
    // Root reads every file: the reads run as nobody then.
    const bool root = ::geteuid() == 0;
    // Only the effective user changes, so root can be taken back after the refresh; the writes and
    // mode changes between refreshes need it. A failed ASSERT_EQ leaves just this lambda, not the
    // test.
    auto refreshAsUser = [&] {
        if (root) {
            ASSERT_EQ(::seteuid(65534), 0);
        }
        status.refreshServerStatus();
        if (root) {
            ASSERT_EQ(::seteuid(0), 0);
        }
    };
    refreshAsUser();
    // The second write carries a new modification time, so the file counts as changed and the
    // refresh has cause to try it again. The log must still hold one line.
    serviceWrites("status\tRunning\nstate\trunning");
    ::chmod(path.c_str(), 0);
    refreshAsUser();
    // The same text as for a service that has written no file, not the "Running" inside the
    // unreadable one.
    EXPECT_EQ(paneText(panes().serverStatusText), "Started");
    EXPECT_EQ(logLines, (std::vector<std::string>{"Couldn't read the status file " + path}));

    ::chmod(path.c_str(), 0644);
    serviceWrites("status\tRunning\nstate\trunning");
    refreshAsUser();
    EXPECT_EQ(paneText(panes().serverStatusText), "Running");
    // The successful read adds no line of its own.
    EXPECT_EQ(logLines.size(), 1u);
}

TEST_F(StatusPageDisplayTest, MessagesGoOnNewLinesAndAPeriodWithoutLinesHidesThePane)
{
    SilentLogger target;
    MainWindowLogger logger(
        target, [this](const UString& line) { page->appendMessage(line); }, false);
    // The logger reaches the page in two ways: lines go through the callback to appendMessage,
    // while the start and end of a period go to the display set here.
    logger.setDisplay(page.get());

    logger.beginStatus();
    logger.logVerbose(UString("Printing page 1"));
    logger.logVerbose(UString("Printing page 2"));
    logger.endStatus();
    EXPECT_EQ(messageText(panes()), "Printing page 1\nPrinting page 2");
    EXPECT_TRUE(panes().messageText->IsVisible());
    const QScrollBar* bar = panes().messageText->PlainTextEdit()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());

    logger.beginStatus();
    // Beginning a period already empties the pane; hiding waits for the end, when it is known that
    // no line came.
    EXPECT_EQ(messageText(panes()), "");
    logger.endStatus();
    EXPECT_FALSE(panes().messageText->IsVisible());
}

TEST_F(StatusPageDisplayTest, TheFirewallWarningReplacesTheLinesAndLeadsThemForTheRun)
{
    SilentLogger target;
    MainWindowLogger logger(
        target, [this](const UString& line) { page->appendMessage(line); }, false);
    logger.setDisplay(page.get());
    page->appendMessage(UString("Earlier line"));
    page->showWarning(UString("Blocked.\r\nSee:\r\nhttps://example.test/help"));
    // The earlier line is gone, and each CR LF has become one line break rather than two.
    EXPECT_EQ(messageText(panes()), "Blocked.\nSee:\nhttps://example.test/help");
    EXPECT_TRUE(panes().messageText->IsVisible());

    // A server start's period empties the pane down to the warning and never hides it.
    logger.beginStatus();
    logger.endStatus();
    EXPECT_EQ(messageText(panes()), "Blocked.\nSee:\nhttps://example.test/help");
    EXPECT_TRUE(panes().messageText->IsVisible());
    logger.beginStatus();
    logger.logVerbose(UString("Starting Server: refused 103"));
    logger.endStatus();
    // Even a direct request to hide leaves the pane up while it holds the warning.
    page->hideMessageArea();
    EXPECT_EQ(messageText(panes()),
              "Blocked.\nSee:\nhttps://example.test/help\nStarting Server: refused 103");
    EXPECT_TRUE(panes().messageText->IsVisible());
}

TEST_F(StatusPageDisplayTest, ThePaneKeepsTheNewestCharactersAndNeverRaises)
{
    const std::string line(99, 'x');
    // Enough lines to fill the pane three times over: the oldest go again and again.
    const int count = StatusPage::kMaxMessageCharacters / 100 * 3;
    for (int i = 0; i < count; ++i) {
        // The number in front makes each line distinct, so the check at the end can tell the last
        // line from the ones before. Each has at least 100 characters plus its line break, which
        // is enough to pass the limit three times.
        const std::string numbered = std::to_string(i) + line;
        ASSERT_NO_THROW(page->appendMessage(UString(numbered.c_str())));
    }
    const std::string text = messageText(panes());
    EXPECT_LE(text.size(), static_cast<std::size_t>(StatusPage::kMaxMessageCharacters));
    // The oldest tenth goes at once when the pane is full.
    EXPECT_GT(text.size(), static_cast<std::size_t>(StatusPage::kMaxMessageCharacters * 9 / 10 - 200));
    const std::string last = std::to_string(count - 1);
    EXPECT_EQ(text.substr(text.size() - line.size() - last.size()), last + line);
}

TEST_F(StatusPageDisplayTest, APeriodOnAWorkerThreadArrivesInOrder)
{
    page->appendMessage(UString("from the last period"));
    SilentLogger target;
    MainWindowLogger logger(
        target, [this](const UString& line) { page->appendMessage(line); }, false);
    logger.setDisplay(page.get());
    constexpr int kLines = 500;
    std::thread worker([&logger] {
        logger.beginStatus();
        for (int i = 0; i < kLines; ++i)
            logger.logVerbose(UString(std::to_string(i).c_str()));
        logger.endStatus();
    });
    // The main thread handles no events while it waits here, so the worker must be able to post
    // its lines and finish without an answer from it.
    worker.join();
    EXPECT_EQ(messageText(panes()), "from the last period") << "nothing reaches the pane off the main thread";
    const QDeadlineTimer deadline(10000);
    // The period's start clears the old message and the first line takes over the empty block, so
    // 500 lines make 500 blocks. The deadline keeps a lost line from hanging the test.
    while (panes().messageText->PlainTextEdit()->blockCount() < kLines && !deadline.hasExpired())
        QCoreApplication::processEvents();
    // The end of the period is posted after the last line and may still be waiting when the count
    // is reached. This run also lets in a surplus line, which the comparison would show.
    QCoreApplication::processEvents();
    std::string expected;
    for (int i = 0; i < kLines; ++i)
        expected += (i == 0 ? "" : "\n") + std::to_string(i);
    EXPECT_EQ(messageText(panes()), expected);
    EXPECT_TRUE(panes().messageText->IsVisible());
}

TEST_F(StatusPageDisplayTest, LinesPostedForAGonePageAreDropped)
{
    std::thread worker([this] { page->appendMessage(UString("late")); });
    worker.join();
    // The page goes after the line was posted but before events are handled, so delivery finds its
    // target gone. The panes belong to the director's templ and can still be read.
    page.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(messageText(director->templ.statusPanes()), "");
}

TEST_F(StatusPageDisplayTest, NewsAddressesShowAsBlueUnderlinedLinks)
{
    page->showNewsItem(newsTextOf(UString("News https://a.example/x and http://b.example/y")));
    const QTextEdit* edit = panes().newsField->TextEdit();
    // The positions below count characters of exactly this text, so a mismatch ends the test here.
    ASSERT_EQ(edit->toPlainText(), QStringLiteral("News https://a.example/x and http://b.example/y"));
    // The format of the character before each position.
    const auto formatAt = [edit](int position) {
        // A cursor of its own on the document leaves the edit's cursor alone, which is checked
        // further down.
        QTextCursor cursor(edit->document());
        cursor.setPosition(position);
        return cursor.charFormat();
    };
    struct Case {
        int position;
        bool link;
    };
    // The first address fills characters 5 to 23 and the second 29 to 46. Position 6 therefore
    // reads the first "h" and 24 the final "x", while 28 reads the "d" of "and"; 47 is the end of
    // the text.
    for (const Case& c :
         {Case{4, false}, Case{6, true}, Case{24, true}, Case{28, false}, Case{30, true}, Case{47, true}}) {
        const QTextCharFormat format = formatAt(c.position);
        EXPECT_EQ(format.fontUnderline(), c.link) << c.position;
        EXPECT_EQ(format.foreground().color() == QColor(0, 0, 255), c.link) << c.position;
    }
    // Formatting the links must not leave a stretch of the news selected.
    EXPECT_EQ(edit->textCursor().selectionStart(), edit->textCursor().selectionEnd());

    // The next item replaces the text and its links.
    page->showNewsItem(newsTextOf(UString("Plain")));
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("Plain"));
    // Position 3 lies in plain text now and must not inherit a link's format from the item before.
    EXPECT_FALSE(formatAt(3).fontUnderline());
}

} // namespace
} // namespace pelrano
