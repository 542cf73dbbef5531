// The printer table and its authorisation pane: the state pictures and their drawn sizes, the
// pane's controls per printer, the popup and the stored type, each box command written to the
// settings file, Edit, and the login test with its prompt answered as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPalette>

#include "app/printer_auth/edit_user_dialog.h"
#include "app/printer_auth/ldap_settings_dialog.h"
#include "app/support/printers_page_fixture.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/controls/c_popup_menu.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/dialogs/window_template.h"
#include "framework/support/render_compare.h"
#include "settings/account_checker.h"
#include "settings/printer_settings.h"

namespace pelrano {
namespace {

using test::DialogDriver;

// A system-account check that answers what the test sets and keeps what it was asked and on
// which thread.
class ScriptedLogon : public AccountChecker {
public:
    // Records the question as one line, such as "alice/right local", and returns the scripted
    // result and reason. The lock covers the whole call because the login test has it made from a
    // worker thread while the object belongs to the test's thread.
    int checkWindowsLogon(const UString& userName, const UString& password, int useComputerName,
                          UString& reason) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        asked.push_back(utf8Of(userName) + "/" + utf8Of(password) +
                        (useComputerName != 0 ? " local" : " domain"));
        // Once a call arrives on the loop's thread this stays false for the rest of the object's
        // life, so one look at the end of a test covers all its calls.
        offLoop = offLoop && std::this_thread::get_id() != loopThread;
        reason = UString(answerReason.c_str());
        return answerResult;
    }
    // Records nothing, so an LDAP check would not show in asked; the login cases below use only
    // the two system logins.
    int checkLDAPLogin(const UString&, const UString&, const NetworkServer&, UString&,
                       const CheckLog&) override
    {
        return 0;
    }

    std::mutex mutex;
    // Taken when the fixture creates the object, which happens on the thread that then runs the
    // test body and its event loop.
    std::thread::id loopThread = std::this_thread::get_id();
    // Starts true, so on its own it does not prove that a check ran; the comparison of asked does
    // that.
    bool offLoop = true;
    // 1 accepts the login and 0 refuses it.
    int answerResult = 1;
    std::string answerReason;
    std::vector<std::string> asked;
};

// Adds the scripted logon to the page fixture, with helpers for the places a flag can be seen: the
// live settings through record(), the file through reloaded() and fileFlagsOf(), and the pane
// through controls().
class PrinterTableTest : public test::PrintersPageTest {
protected:
    void SetUp() override
    {
        test::PrintersPageTest::SetUp();
        checker = logon;
        services.checker = logon;
    }
    // Looked up on each call and not kept, because the popup test replaces the director in the
    // middle of its run.
    PrinterTable& table() const { return *panes().printerTable; }
    const PrinterAuthControls& controls() const { return table().authControls(); }
    // Refers to the live settings, so setting a flag through it changes memory and leaves the file
    // as it was.
    PrinterSettings& record(const char* printer) { return *settings->getPrinterSettings(UString(printer)); }
    // The settings as the file holds them: a fresh object reading it.
    std::unique_ptr<Preferences> reloaded()
    {
        auto copy = std::make_unique<Preferences>();
        EXPECT_NE(copy->load(), 0);
        return copy;
    }
    std::int16_t fileFlagsOf(const char* printer)
    {
        // The temporary settings object lives until the end of this statement, so the flags are
        // copied out before their record is destroyed.
        return reloaded()->getPrinterSettings(UString(printer))->flags();
    }
    // Removes the settings file, so that a command's save shows as a file again.
    void forgetFile()
    {
        settings->getFilePath(settingsPath);
        // Removing a file that is not there is no error for this call, so forgetFile() may be
        // called twice in a row.
        std::filesystem::remove(utf8Of(settingsPath));
    }
    bool fileWritten()
    {
        settings->getFilePath(settingsPath);
        return std::filesystem::exists(utf8Of(settingsPath));
    }
    // The item is the one-based place in the popup, not the stored type: item 4 stores type 2.
    void choose(std::int32_t item) { controls().authType->GetPopupMenu()->SelectItem(item, 0, true); }
    // Ticks or unticks a box as a click would and sends its command.
    void click(C3DCheckBox* box) { box->DoCommand(); }

    std::shared_ptr<ScriptedLogon> logon = std::make_shared<ScriptedLogon>();
};

TEST_F(PrinterTableTest, PicturesFollowTheFlagsAndDrawWithTheirLongerSide18)
{
    start();
    const struct {
        std::int16_t flags;
        std::uint16_t picture;
    } cases[] = {{0, kOfferedPicture},
                 {PrinterSettings::kNeedsAuthentication, kPasswordPicture},
                 {PrinterSettings::kHidden, kHiddenPicture},
                 {PrinterSettings::kHidden | PrinterSettings::kNeedsAuthentication, kHiddenPicture},
                 {PrinterSettings::kClientsMaySavePassword, kOfferedPicture}};
    Printer& labeve = *manager->printerList().findPrinter(UString("labeve"));
    for (const auto& c : cases) {
        // Clears all three flags first, since setFlag with 1 only adds bits and those of the
        // previous case would otherwise remain. For the case with flags 0 the next line then
        // changes nothing.
        record("labeve").setFlag(static_cast<std::int16_t>(0x7), 0);
        record("labeve").setFlag(c.flags, 1);
        EXPECT_EQ(table().pictureOf(labeve), c.picture) << c.flags;
    }

    // Drawn: the eye 18 x 14, the padlock 12 x 18, the sign 18 x 18, each centred in its cell.
    record("labeve").setFlag(0x7, 0);
    record("labpdf").setFlag(PrinterSettings::kNeedsAuthentication, 1);
    director->ExecuteCommand(5016);
    // Starting selects the first printer; without this its row would be drawn on the highlight and
    // not on the plain background.
    table().DeselectAll(true);
    const struct {
        const char* name;
        std::int32_t row;
        std::int16_t flags;
        int width;
        int height;
    } drawn[] = {
        {"eye", 0, 0, 18, 14}, {"padlock", 1, 0, 12, 18}, {"sign", 0, PrinterSettings::kHidden, 18, 18}};
    for (const auto& d : drawn) {
        SCOPED_TRACE(d.name);
        // Flags are added and not cleared between the rounds: the eye and the padlock add 0, then
        // the sign sets the hidden flag on row 0. The eye uses the same row, so it must be
        // measured before the sign.
        record("labeve").setFlag(d.flags, 1);
        table().Refresh();
        CWindow& window = *director->GetWindow();
        window.Paint();
        const QImage picture =
            test::saveWindowPicture(window, QStringLiteral("printer_picture_") + QString::fromUtf8(d.name));
        Rect cell;
        table().GetCellRect(0, d.row, cell);
        // The cell comes in the table's own coordinates, but the picture shows the whole window.
        table().FrameToWindowRect(cell);
        const QRect within(cell.left, cell.top, cell.width(), cell.height());
        // The cell's top left pixel serves as the background colour, so a picture reaching into
        // that corner would spoil the measurement.
        const QRect ink = test::inkBounds(picture, within, picture.pixel(cell.left, cell.top), 8);
        EXPECT_EQ(ink.width(), d.width);
        EXPECT_EQ(ink.height(), d.height);
        // Compares the left margin with the right one. In a cell 22 wide the eye, 18 wide, leaves
        // 2 on each side and the padlock, 12 wide, leaves 5; the slack of 1 is for an odd
        // remainder that cannot be split evenly.
        EXPECT_LE(std::abs((ink.left() - within.left()) - (within.right() - ink.right())), 1) << "centred";
        EXPECT_LE(std::abs((ink.top() - within.top()) - (within.bottom() - ink.bottom())), 1) << "centred";
    }
}

// The relative luminance of a colour, for the contrast ratio of text on its background.
double luminance(QRgb colour)
{
    // Turns an sRGB channel of 0 to 255 into linear light between 0 and 1, with the straight
    // segment for the darkest values and the power curve above it.
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) +
           0.0722 * channel(qBlue(colour));
}

// The order of the colours does not matter. Equal colours give 1, the lowest value, and black with
// white gives 1.05 / 0.05 = 21; the added 0.05 also keeps the divisor above zero.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The selected row's name stays readable on the usual highlights: the pixel of its text that
// differs most from the highlight has a contrast of at least 3:1 to it.
TEST_F(PrinterTableTest, TheSelectedNameIsReadableOnTheHighlight)
{
    start();
    const QPalette saved = QApplication::palette();
    // No single text colour passes on all four. White reaches only about 1.4 on the pale last one,
    // and black only about 1.7 on the dark third one, so the text has to follow the highlight.
    const QRgb highlights[] = {qRgb(48, 140, 198), qRgb(0, 120, 215), qRgb(40, 40, 120), qRgb(200, 220, 255)};
    for (const QRgb highlight : highlights) {
        SCOPED_TRACE(QColor(highlight).name().toStdString());
        QPalette palette = saved;
        palette.setColor(QPalette::Active, QPalette::Highlight, QColor(highlight));
        QApplication::setPalette(palette);
        CWindow& window = *director->GetWindow();
        // Only the palette's Active group was changed, so the window must be active for the row to
        // be drawn in that highlight.
        window.Activate();
        table().DeselectAll(true);
        table().SelectRow(0, false, true);
        window.Paint();
        const QImage picture = test::saveWindowPicture(window, QStringLiteral("printer_selected_row"));
        Rect cell;
        table().GetCellRect(1, 0, cell);
        table().FrameToWindowRect(cell);
        // Sampled near the top right corner, where a short name leaves the highlight bare. The
        // check that follows stops the test if the pixel is something else, as the contrasts would
        // then be measured against the wrong colour.
        const QRgb background = picture.pixel(cell.right - 2, cell.top + 1);
        ASSERT_EQ(background & 0xFFFFFF, highlight & 0xFFFFFF) << "the row is drawn selected";
        double best = 1;
        // Smoothed edges of the letters blend into the highlight, so the strongest pixel of the
        // whole cell stands for the text colour.
        for (int v = cell.top; v < cell.bottom; ++v)
            for (int h = cell.left; h < cell.right; ++h)
                best = std::max(best, contrast(picture.pixel(h, v), background));
        EXPECT_GE(best, 3.0) << "the name's text against its highlight";
    }
    QApplication::setPalette(saved);
}

// A hidden printer shows only the Hidden box, and Ask then reads unticked even when the printer's
// authentication flag is set, as the third case checks.
TEST_F(PrinterTableTest, ThePaneShowsWhatTheSelectedPrinterAllows)
{
    start();
    const struct {
        std::int16_t flags;
        bool askShown;
        bool askTicked;
        bool restShown;
    } cases[] = {{0, true, false, false},
                 {PrinterSettings::kHidden, false, false, false},
                 {PrinterSettings::kHidden | PrinterSettings::kNeedsAuthentication, false, false, false},
                 {PrinterSettings::kNeedsAuthentication, true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        record("labpdf").setFlag(0x7, 0);
        record("labpdf").setFlag(c.flags, 1);
        // From the second case on this row is already selected, so selecting it again must still
        // refill the pane from the changed flags.
        table().SelectRow(1, false, true);
        const PrinterAuthControls& p = controls();
        EXPECT_TRUE(p.panel->IsVisible());
        EXPECT_EQ(p.hidden->IsChecked(), (c.flags & PrinterSettings::kHidden) != 0);
        EXPECT_EQ(p.requiresAuth->IsVisible(), c.askShown);
        EXPECT_EQ(p.requiresAuth->IsChecked(), c.askTicked);
        EXPECT_EQ(p.authType->IsVisible(), c.restShown);
        EXPECT_EQ(p.edit->IsVisible(), c.restShown);
        EXPECT_EQ(p.allowPasswordSave->IsVisible(), c.restShown);
    }
    table().DeselectAll(true);
    EXPECT_FALSE(controls().panel->IsVisible()) << "a cleared selection hides the pane";
    table().ExecuteCommand(23);
    EXPECT_EQ(table().GetSelectedRow(), 0) << "select all takes the first row";
    // The column comes first in these calls: this is the first column of the second row, the next
    // one the second column of the first row.
    EXPECT_FALSE(table().IsCellSelected(0, 1));
    EXPECT_TRUE(table().IsCellSelected(1, 0));
}

TEST_F(PrinterTableTest, ThePopupShowsAndStoresTheType)
{
    const struct {
        std::int16_t stored;
        std::int32_t item;
        std::int16_t saved;
        // Popup places and stored types run in different orders, so each case names both. The
        // unknown type 7 falls back to the first item and is stored as 0 as soon as the page
        // starts.
        const char* button;
    } starts[] = {
        {0, 1, 0, "Edit"}, {3, 2, 3, "Test"}, {4, 3, 4, "Test"}, {2, 4, 2, "Edit"}, {7, 1, 0, "Edit"}};
    for (const auto& s : starts) {
        SCOPED_TRACE(s.stored);
        settings->authorisationType = s.stored;
        ASSERT_TRUE(settings->save());
        // A fresh window: its popup has no current item yet.
        director = new test::ShellDirector(app.get());
        start();
        EXPECT_EQ(controls().authType->GetPopupMenu()->GetCurrentItem(), s.item);
        EXPECT_EQ(settings->authorisationType, s.saved);
        EXPECT_EQ(reloaded()->authorisationType, s.saved);
        EXPECT_EQ(utf8Of(controls().edit->GetTitle()), s.button);
    }
    std::vector<std::string> items;
    for (std::int32_t item = 1; item <= controls().authType->GetPopupMenu()->GetItemCount(); ++item) {
        std::string text;
        controls().authType->GetPopupMenu()->GetItemText(item, text);
        items.push_back(text);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"Custom user list", "Local system login",
                                               "Domain login (through PAM)", "LDAP"}));

    // A value other than 0, so that the check in the loop shows that choosing a type resets the
    // server kind. Only the first choice meets the 27; the later ones must leave the 0 alone.
    settings->ldapServer.setKind(27);
    const struct {
        std::int32_t item;
        std::int16_t type;
        const char* button;
    } choices[] = {{2, 3, "Test"}, {3, 4, "Test"}, {4, 2, "Edit"}, {1, 0, "Edit"}};
    // The last start left item 1 current, so the order 2, 3, 4, 1 makes each choice a real change.
    for (const auto& c : choices) {
        SCOPED_TRACE(c.item);
        forgetFile();
        choose(c.item);
        EXPECT_EQ(reloaded()->authorisationType, c.type);
        EXPECT_EQ(settings->ldapServer.getKind(), 0);
        EXPECT_EQ(utf8Of(controls().edit->GetTitle()), c.button);
    }
}

TEST_F(PrinterTableTest, EachBoxIsWrittenToTheSettingsFile)
{
    start();
    table().SelectRow(1, false, true);
    const PrinterAuthControls& p = controls();

    // Ask for password takes the server-wide save setting into the printer's flag 0x4.
    settings->setFlag(PreferencesFlag::savePassword, 0);
    forgetFile();
    // Saving is allowed server-wide here, as the stored flag is 0, so the printer goes from 0 to
    // 0x2 + 0x4 = 0x6.
    click(p.requiresAuth);
    EXPECT_EQ(fileFlagsOf("labpdf"),
              PrinterSettings::kNeedsAuthentication | PrinterSettings::kClientsMaySavePassword);
    EXPECT_TRUE(p.authType->IsVisible());
    EXPECT_EQ(table().pictureOf(*manager->printerList().findPrinter(UString("labpdf"))), kPasswordPicture);

    // Allow is server-wide and saved inverted; the printer's own flag stays until Ask changes.
    forgetFile();
    click(p.allowPasswordSave);
    EXPECT_FALSE(p.allowPasswordSave->IsChecked());
    // Non-zero in the file means that saving is forbidden, which matches the box now being
    // unticked.
    EXPECT_NE(reloaded()->testFlag(PreferencesFlag::savePassword), 0);
    EXPECT_EQ(fileFlagsOf("labpdf") & PrinterSettings::kClientsMaySavePassword,
              PrinterSettings::kClientsMaySavePassword);
    table().SelectRow(0, false, true);
    EXPECT_FALSE(p.allowPasswordSave->IsChecked()) << "the same for every printer";
    table().SelectRow(1, false, true);

    // Hidden hides Ask and the rest; the printer keeps its flag 0x2 for later.
    forgetFile();
    click(p.hidden);
    EXPECT_EQ(fileFlagsOf("labpdf") & (PrinterSettings::kHidden | PrinterSettings::kNeedsAuthentication),
              PrinterSettings::kHidden | PrinterSettings::kNeedsAuthentication);
    EXPECT_FALSE(p.requiresAuth->IsVisible());
    EXPECT_FALSE(p.edit->IsVisible());
    forgetFile();
    click(p.hidden);
    EXPECT_EQ(fileFlagsOf("labpdf") & PrinterSettings::kHidden, 0);
    EXPECT_TRUE(p.requiresAuth->IsChecked());

    // Unticking Ask takes the now forbidden saving into the printer's flag.
    forgetFile();
    // The printer held 0x6 up to here. Unticking takes away 0x2, and the server-wide ban set above
    // takes away 0x4, which leaves 0.
    click(p.requiresAuth);
    EXPECT_EQ(fileFlagsOf("labpdf"), 0);
    EXPECT_FALSE(p.edit->IsVisible());

    // Without a selected printer the printer boxes change and save nothing.
    table().DeselectAll(true);
    forgetFile();
    // The command is sent straight to the boxes, so it arrives although the pane is hidden and the
    // table itself has to ignore it.
    click(p.hidden);
    click(p.requiresAuth);
    EXPECT_FALSE(fileWritten());
    EXPECT_EQ(record("labpdf").flags(), 0);
}

TEST_F(PrinterTableTest, EditOpensTheUserListOrTheLDAPSettings)
{
    start();
    const struct {
        std::int32_t item;
        bool userList;
    } cases[] = {{1, true}, {4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        choose(c.item);
        // Comes after choose(), which writes the file itself; in the other order the last check
        // would pass without Edit saving anything.
        forgetFile();
        DialogDriver driver(*app);
        bool opened = false;
        // The step is queued before the command is sent, because the command returns only after
        // the dialog has closed.
        driver.then([&] {
            CDialog* dialog = DialogDriver::targetDialog();
            opened = c.userList ? dynamic_cast<EditUserDialog*>(dialog) != nullptr
                                : dynamic_cast<LDAPSettingsDialog*>(dialog) != nullptr;
            // Sent whichever dialog came up, so that a wrong one fails the check below and does
            // not keep the command from returning.
            DialogDriver::pressEscape();
        });
        table().ExecuteCommand(kEditUsersCommand);
        EXPECT_TRUE(opened);
        EXPECT_TRUE(fileWritten()) << "saved also when the dialog was cancelled";
    }
}

// Item 2 asks for a local check and item 3 for a domain one. The reason is added to the alert on a
// second line only when there is one, as the two refused cases show. A cancelled prompt leads to
// neither a check nor an alert.
TEST_F(PrinterTableTest, TheLoginTestRunsOffTheLoopAndSaysWhatTheCheckAnswered)
{
    start();
    const struct {
        std::int32_t item;
        bool answer;
        int result;
        const char* reason;
        const char* alert;
        const char* asked;
    } cases[] = {
        {2, true, 1, "", "Login successful", "alice/right local"},
        {3, true, 0, "Authentication failure", "Invalid username or password\nAuthentication failure",
         "alice/right domain"},
        {2, true, 0, "", "Invalid username or password", "alice/right local"},
        {2, false, 1, "", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alert != nullptr ? c.alert : "cancelled");
        choose(c.item);
        alerts.clear();
        logon->asked.clear();
        // The answer is set before the command starts the check, so the worker finds it ready.
        logon->answerResult = c.result;
        logon->answerReason = c.reason;
        forgetFile();
        DialogDriver driver(*app);
        driver.then([&] {
            auto* prompt = dynamic_cast<Ask2Dialog*>(DialogDriver::targetDialog());
            // A failure here leaves only this step and not the test, whose comparisons below still
            // run.
            ASSERT_NE(prompt, nullptr);
            if (!c.answer) {
                DialogDriver::pressEscape();
                return;
            }
            prompt->firstValue->SetTextUString(UString("alice"));
            prompt->secondValue->SetTextUString(UString("right"));
            DialogDriver::pressReturn();
        });
        // A cancelled prompt brings up no alert, so a step queued for one would have no dialog to
        // answer.
        if (c.answer)
            answerAlert(driver);
        table().ExecuteCommand(kEditUsersCommand);
        EXPECT_EQ(alerts,
                  c.alert != nullptr ? std::vector<std::string>{c.alert} : std::vector<std::string>{});
        // Compares the whole list, so a second check or a wrong name, password or scope fails as
        // well.
        EXPECT_EQ(logon->asked,
                  c.asked != nullptr ? std::vector<std::string>{c.asked} : std::vector<std::string>{});
        EXPECT_TRUE(fileWritten());
    }
    EXPECT_TRUE(logon->offLoop) << "the check runs on a worker";
    // The password typed into the prompt must not appear in the log. The search is for a plain
    // piece of text, so a longer word containing "right" would fail too.
    for (const std::string& line : logger.lines)
        EXPECT_EQ(line.find("right"), std::string::npos) << line;
}

} // namespace
} // namespace pelrano
