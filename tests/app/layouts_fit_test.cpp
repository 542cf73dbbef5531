// Every language's texts fit their controls: the main window with its four pages, the settings
// dialog with its six pages, the first-run, update, LDAP and user-list dialogs and the alerts
// are built in each language of the language list, and each one-line control's text (tab,
// button, check box, label) is measured in the font the control draws it in and compared with
// the room the control gives it (a button's and a tab's inside its bevel, narrowed tabs too); an alert's
// message must fit the field it was fitted to, and a settings field's text, in the fonts that draw
// it, must lie whole inside the field. No two shown controls of a window overlap, whatever the
// language.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>

#include "app/first_run/first_install_dialog.h"
#include "app/prefs/language_list.h"
#include "app/prefs/preferences_dialog.h"
#include "app/prefs/preferences_template.h"
#include "app/prefs/relay_account.h"
#include "app/printer_auth/edit_user_dialog.h"
#include "app/printer_auth/ldap_settings_dialog.h"
#include "app/server_wind_templ.h"
#include "app/support/auth_dialog_fixture.h"
#include "app/support/preferences_fixture.h"
#include "app/support/shell_director.h"
#include "app/support/table_texts.h"
#include "app/updater/update_dialog.h"
#include "core/text/app_language.h"
#include "core/text/embedded_resource.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/controls/c_3d_tab.h"
#include "framework/dialogs/alerts.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/window_template.h"
#include "framework/drawing/drawing_text.h"
#include "framework/drawing/resource_picture.h"
#include "framework/memory/c_list.h"
#include "framework/views/c_title_pane.h"
#include "framework/views/c_view.h"
#include "framework/views/view_dump.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/c_window.h"
#include "framework/windows/window_canvas.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

std::string utf8(const std::u16string& text)
{
    return QString::fromStdU16String(text).toStdString();
}

// The room a control gives its text and the width of the widest line in the control's font;
// room 0 for views that show no one-line text of their own.
struct Measure {
    std::u16string text;
    std::int32_t room = 0;
    std::int32_t width = 0;
    // Where the view draws, in its frame's coordinates: a label's lines of text, a check box's
    // square and title, any other control's frame; none for a label without text, a tab and a
    // view that holds others.
    std::optional<Rect> ink;
};

std::int32_t widestLine(const std::u16string& text)
{
    std::int32_t widest = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find(u'\r', start);
        const std::u16string line =
            text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        widest = std::max(widest, textWidth(line));
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
    return widest;
}

// How far an end picture of a button's face is bevel: the columns, counted from its outer edge,
// in which some pixel differs from the face's middle picture in the same row (the outline and the
// rounded corners' shading).
std::int32_t bevelWidth(std::uint16_t end, std::uint16_t middle, bool left)
{
    const ImageObject* endPicture = controlPicture(end);
    const ImageObject* middlePicture = controlPicture(middle);
    if (endPicture == nullptr || middlePicture == nullptr)
        return 0;
    const QImage& image = endPicture->image;
    const QImage& face = middlePicture->image;
    std::int32_t bevel = 0;
    for (std::int32_t step = 0; step < image.width(); ++step) {
        const std::int32_t x = left ? step : image.width() - 1 - step;
        bool plain = true;
        for (std::int32_t y = 0; y < image.height() && y < face.height(); ++y)
            plain = plain && image.pixel(x, y) == face.pixel(0, y);
        if (plain)
            break;
        bevel = step + 1;
    }
    return bevel;
}

// The room a button's title has inside its bevel: its width less both ends' bevels. The face's
// pictures are the left end, the middle and the right end from `first` on.
std::int32_t roomInsideBevel(std::int32_t width, std::uint16_t first)
{
    return width - bevelWidth(first, first + 1, true) - bevelWidth(first + 2, first + 1, false);
}

Measure measure(CView& view)
{
    Measure out;
    Rect frame;
    view.GetFrame(frame);
    if (auto* tab = dynamic_cast<C3DTab*>(&view)) {
        // A narrowed row too must hold every title whole between each tab's ends.
        tab->SetTitleFont();
        out.text = tab->GetTitle().text();
        out.room = roomInsideBevel(frame.width(), 3000);
    } else if (auto* box = dynamic_cast<C3DCheckBox*>(&view)) {
        // The title starts 3 pixels right of the square check, as wide as the box is high.
        box->SetTitleFont();
        out.text = box->GetTitle().text();
        out.room = frame.width() - frame.height() - 3;
    } else if (auto* button = dynamic_cast<C3DButton*>(&view)) {
        button->Prepare();
        setTextFont(2);
        setTextSize(13);
        setTextStyle(kStyleBold);
        out.text = button->GetTitle().text();
        out.room = roomInsideBevel(frame.width(), 2000);
    } else if (auto* label = dynamic_cast<CTitlePane*>(&view)) {
        // Prepare chooses the label's font; a line starts one pixel in.
        label->Prepare();
        UString text;
        label->GetText(text);
        out.text = text.text();
        Rect area;
        label->GetTextRect(area);
        out.room = area.width() - 1;
        if (!out.text.empty()) {
            out.width = widestLine(out.text);
            FontMetricsRecord metrics;
            getFontMetrics(metrics);
            const auto lines =
                static_cast<std::int32_t>(std::count(out.text.begin(), out.text.end(), u'\r') + 1);
            const std::int32_t left = label->GetAlignment() == kAlignCentre
                                          ? area.left + (area.width() - out.width) / 2
                                      : label->GetAlignment() == kAlignRight ? area.right - out.width - 1
                                                                             : area.left + 1;
            out.ink = Rect{left, frame.top, left + out.width,
                           std::min(frame.bottom, frame.top + lines * (metrics.ascent + metrics.descent +
                                                                       metrics.leading))};
        }
    } else if (view.GetSubviews() == nullptr || view.GetSubviews()->GetNumItems() == 0) {
        out.ink = frame;
    }
    if (!out.text.empty())
        out.width = widestLine(out.text);
    if (dynamic_cast<C3DCheckBox*>(&view) != nullptr)
        out.ink = Rect{frame.left, frame.top, frame.left + frame.height() + 3 + out.width, frame.bottom};
    else if (dynamic_cast<C3DButton*>(&view) != nullptr)
        out.ink = frame;
    setTextStyle(0);
    resetPreparedView();
    return out;
}

// Every shown or hidden view below root whose text is wider than its room, as
// "<language>: "<text>" <width> > <room>".
void collectMisfits(CView& view, const std::string& language, std::vector<std::string>& out)
{
    const Measure m = measure(view);
    if (!m.text.empty() && m.width > m.room)
        out.push_back(language + ": \"" + utf8(m.text) + "\" " + std::to_string(m.width) + " > " +
                      std::to_string(m.room));
    if (CList<CView>* list = view.GetSubviews()) {
        for (std::int32_t i = 1; i <= list->GetNumItems(); ++i)
            collectMisfits(*list->ItemAt(i), language, out);
    }
}

// The view as the misfit and overlap lines name it: its class and its text, if any.
std::string described(const CView& view)
{
    const std::string dump = dumpViewTree(view);
    std::string out = dump.substr(0, dump.find(' '));
    if (const auto* facts = dynamic_cast<const ViewDumpFacts*>(&view);
        facts != nullptr && !facts->DumpText().empty())
        out += " \"" + facts->DumpText() + "\"";
    return out;
}

// The window whose labels' ink is read from what they draw, while its overlaps are collected.
CWindow* g_drawnWindow = nullptr;

// The frame's part of the window as a paint of it draws it now.
QImage paintedArea(CWindow& window, const QRect& area)
{
    window.canvasWidget().invalidate(QRegion(area));
    window.Paint();
    return window.canvasWidget().backingImage().copy(area).convertToFormat(QImage::Format_RGB32);
}

// The pixels a label itself draws (window coordinates): where the window drawn with it differs
// from the window drawn without it; none when it draws nothing there.
std::optional<Rect> drawnInk(CWindow& window, CView& label, const Rect& frame)
{
    const QRect area = frame.toQRect() & window.canvasWidget().rect();
    if (area.isEmpty())
        return std::nullopt;
    const QImage with = paintedArea(window, area);
    label.Hide();
    const QImage without = paintedArea(window, area);
    label.Show();
    static_cast<void>(paintedArea(window, area));
    QRect ink;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                ink |= QRect(x, y, 1, 1);
    if (ink.isEmpty())
        return std::nullopt;
    ink.translate(area.topLeft());
    return Rect{ink.left(), ink.top(), ink.right() + 1, ink.bottom() + 1};
}

// Where the view draws, in its window's coordinates: a label's ink as drawn when the window's
// picture is at hand.
std::optional<Rect> inkInWindow(CView& view)
{
    auto* pane = dynamic_cast<CPane*>(&view);
    std::optional<Rect> ink = measure(view).ink;
    if (pane == nullptr || !ink || ink->width() <= 0 || ink->height() <= 0)
        return std::nullopt;
    if (g_drawnWindow != nullptr && dynamic_cast<CTitlePane*>(&view) != nullptr) {
        Rect frame;
        pane->GetFrame(frame);
        pane->FrameToWindowRect(frame);
        return drawnInk(*g_drawnWindow, view, frame);
    }
    pane->FrameToWindowRect(*ink);
    return ink;
}

bool overlap(const Rect& a, const Rect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A label's ink closer than kLabelAir pixels to another control's frame, beside or over it,
// touches it: a text needs air on either side before the next control's outline.
constexpr std::int32_t kLabelAir = 4;
bool touches(const Rect& a, const Rect& b)
{
    return a.left < b.right + kLabelAir && b.left < a.right + kLabelAir && a.top < b.bottom &&
           b.top < a.bottom;
}

// Every two shown sibling controls below root that draw over each other, as
// "<language>: <view> overlaps <view>": what a label draws is its text, not its whole frame,
// so a heading may reach over a neighbour's frame while its text stays clear of the neighbour's.
// Hidden views and what they hold are left out (the alternatives shown in turn in one place, the
// pages behind the shown one), and so are the tabs of a row, which the tab strip's narrowing pass
// lays over each other.
void collectOverlaps(CView& view, const std::string& language, std::vector<std::string>& out)
{
    CList<CView>* list = view.GetSubviews();
    if (list == nullptr)
        return;
    std::vector<std::pair<CView*, Rect>> shown;
    const auto isLabel = [](CView* each) { return dynamic_cast<CTitlePane*>(each) != nullptr; };
    for (std::int32_t i = 1; i <= list->GetNumItems(); ++i) {
        CView* each = list->ItemAt(i);
        if (!each->IsVisible())
            continue;
        collectOverlaps(*each, language, out);
        if (dynamic_cast<C3DTab*>(each) != nullptr)
            continue;
        if (const std::optional<Rect> ink = inkInWindow(*each))
            shown.emplace_back(each, *ink);
    }
    for (std::size_t a = 0; a < shown.size(); ++a) {
        for (std::size_t b = a + 1; b < shown.size(); ++b) {
            const bool label = isLabel(shown[a].first) || isLabel(shown[b].first);
            const bool byInk = label && g_drawnWindow != nullptr;
            const std::string line = language + ": " + described(*shown[a].first) +
                                     (byInk ? " touches " : " overlaps ") + described(*shown[b].first);
            // The pages of a window are walked in turn; what they share is reported once.
            const bool meet =
                byInk ? touches(shown[a].second, shown[b].second) : overlap(shown[a].second, shown[b].second);
            if (meet && std::find(out.begin(), out.end(), line) == out.end())
                out.push_back(line);
        }
    }
}

// Every shown one-line entry field below root whose text, as the fonts that draw it lay it out,
// reaches past the field, as "<language>: field text cut: "<text>" <top>..<bottom> outside 0..<height>",
// or starts nearer the field's left border than the margin every field keeps there, as
// "<language>: field text at <left>, before <margin>".
// Each field shows the language's own name followed by Latin letters that reach down and digits
// (names, folders and addresses are Latin in most settings, the language's own script beside
// them), and gets its own text back afterwards.
void collectCutFieldTexts(CView& view, const std::string& language, std::vector<std::string>& out)
{
    if (auto* field = dynamic_cast<CDialogTextFix*>(&view);
        field != nullptr && field->IsEditable() && view.IsShownOnScreen()) {
        if (QPlainTextEdit* editor = field->PlainTextEdit();
            editor != nullptr && editor->height() < 2 * editor->fontMetrics().height()) {
            const QString kept = editor->toPlainText();
            QString sample;
            for (const LanguageChoice& choice : kLanguageChoices)
                if (language == choice.code)
                    sample = QString::fromUtf8(choice.name);
            sample += QStringLiteral("gjpqy 0123");
            editor->setPlainText(sample);
            QCoreApplication::processEvents();
            // The caret at the start spans the first line as its fonts lay it out; a narrow field
            // wraps the rest below, out of sight.
            const QRect line =
                editor->cursorRect(QTextCursor(editor->document())).translated(editor->viewport()->pos());
            if (line.top() < 0 || line.bottom() >= editor->height())
                out.push_back(language + ": field text cut: \"" + sample.toStdString() + "\" " +
                              std::to_string(line.top()) + ".." + std::to_string(line.bottom() + 1) +
                              " outside 0.." + std::to_string(editor->height()));
            // Qt's document margin, kept at the sides of every field whatever its font.
            constexpr int kSideMargin = 4;
            if (line.left() < kSideMargin)
                out.push_back(language + ": field text at " + std::to_string(line.left()) + ", before " +
                              std::to_string(kSideMargin));
            editor->setPlainText(kept);
        }
    }
    if (CList<CView>* list = view.GetSubviews()) {
        for (std::int32_t i = 1; i <= list->GetNumItems(); ++i)
            collectCutFieldTexts(*list->ItemAt(i), language, out);
    }
}

// The misfits and the overlaps of a window.
void collectFaults(CView& window, const std::string& language, std::vector<std::string>& out)
{
    collectMisfits(window, language, out);
    collectOverlaps(window, language, out);
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// The misfits of the window that `build` makes in each language of the list, one per line;
// build(code, misfits) makes the window, collects its misfits and lets it go.
template <typename Build> std::string misfitsInEveryLanguage(Build build)
{
    std::vector<std::string> misfits;
    for (const LanguageChoice& choice : kLanguageChoices) {
        AppLanguage::shared().setLanguage(choice.code);
        build(std::string(choice.code), misfits);
    }
    AppLanguage::shared().setLanguage("en-us");
    return joined(misfits);
}

// The status page with its DNS-SD notice, whatever runs on the machine: the real library finds
// no daemon behind a bus address where nothing listens.
class MainWindowLayoutTest : public test::MainWindowTest {
protected:
    test::TempFolder folder;
    std::string noBus = "unix:path=" + folder.file("no-bus");
    test::ScopedEnv bus{"DBUS_SYSTEM_BUS_ADDRESS", noBus.c_str()};
    test::DnssdLibraryScope dnssd{"libdns_sd.so.1"};
};

TEST_F(MainWindowLayoutTest, EveryTextFitsItsControlInEveryLanguage)
{
    EXPECT_EQ(misfitsInEveryLanguage([this](const std::string& code, std::vector<std::string>& out) {
                  test::ShellDirector& director = build();
                  collectMisfits(*director.GetWindow(), code, out);
                  // The server's state shows only once the program runs: each text it may take.
                  CTextPane& state = *director.templ.statusPanes().serverStatusText;
                  for (const char* key :
                       {"CHECKING", "STARTED", "STATUS_RUNNING", "PREPARING", "STOPPED", "ERROR"}) {
                      state.SetText(AppLanguage::lookup(key));
                      collectMisfits(state, code, out);
                  }
                  state.SetText(UString());
                  for (std::int32_t page = kShowStatusPage; page <= kShowTransferPage; ++page) {
                      director.ExecuteCommand(page);
                      collectOverlaps(*director.GetWindow(), code, out);
                  }
                  director.Close(true);
              }),
              "");
}

class SettingsDialogLayoutTest : public test::PreferencesDialogTest {};

TEST_F(SettingsDialogLayoutTest, EveryTextFitsItsControlInEveryLanguage)
{
    EXPECT_EQ(misfitsInEveryLanguage([this](const std::string& code, std::vector<std::string>& out) {
                  PreferencesDialog dialog(services);
                  dialog.loadControls();
                  collectMisfits(*dialog.GetWindow(), code, out);
                  for (const std::int32_t tab : kTabRowOrder) {
                      dialog.ExecuteCommand(tab);
                      collectOverlaps(*dialog.GetWindow(), code, out);
                      // Its labels' ink as they draw it: none may touch a neighbour.
                      CWindow& window = *dialog.GetWindow();
                      if (!window.IsVisible())
                          window.Select();
                      QCoreApplication::processEvents();
                      g_drawnWindow = &window;
                      collectOverlaps(window, code, out);
                      g_drawnWindow = nullptr;
                      collectCutFieldTexts(window, code, out);
                  }
                  // The relay account's rows, as each kind of account shows them.
                  dialog.relayAccountPane->Show();
                  for (std::int32_t kind = 0; kind < kRelayKindCount; ++kind) {
                      dialog.showRelayKindFields(kind);
                      collectOverlaps(*dialog.GetWindow(), code, out);
                  }
              }),
              "");
}

TEST_F(SettingsDialogLayoutTest, TheFirstRunDialogFitsInEveryLanguage)
{
    Preferences installed{PreferencesContext{}};
    FirstInstallServices firstRun;
    firstRun.settings = &installed;
    EXPECT_EQ(misfitsInEveryLanguage([&firstRun](const std::string& code, std::vector<std::string>& out) {
                  FirstInstallDialog dialog(firstRun);
                  collectFaults(*dialog.GetWindow(), code, out);
              }),
              "");
}

class AuthDialogsLayoutTest : public test::AuthDialogTest {};

TEST_F(AuthDialogsLayoutTest, TheUpdateLDAPAndUserListDialogsFitInEveryLanguage)
{
    EXPECT_EQ(misfitsInEveryLanguage([this](const std::string& code, std::vector<std::string>& out) {
                  {
                      UpdateDialogPC update(UString("v3.3 1 May\r\nNew."), {});
                      collectFaults(*update.GetDialog(), code, out);
                  }
                  LDAPSettingsTemplate ldap(services);
                  {
                      CDLOGExtraDir director(ldap);
                      collectFaults(*ldap.dialog, code, out);
                  }
                  EditUserTemplate users(services);
                  {
                      CDLOGExtraDir director(users);
                      collectFaults(*users.dialog, code, out);
                  }
              }),
              "");
}

// The `count` longest texts of a language's tables, line breaks as the service makes them.
std::vector<UString> longestTexts(const std::string& code, std::size_t count)
{
    std::vector<std::u16string> texts;
    test::forEachTableText(code, [&texts](std::string_view, std::string_view text) {
        texts.push_back(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                            .replace(QStringLiteral("\\n"), QStringLiteral("\r\n"))
                            .toStdU16String());
    });
    std::stable_sort(texts.begin(), texts.end(),
                     [](const std::u16string& a, const std::u16string& b) { return a.size() > b.size(); });
    std::vector<UString> out;
    for (std::size_t i = 0; i < texts.size() && i < count; ++i)
        out.emplace_back(texts[i].c_str());
    return out;
}

// Every shown message field below root (a read-only dialog text) whose text is taller than the
// field, as "<language>: message cut: <height> > <room>".
void collectCutMessages(CView& view, const std::string& language, std::vector<std::string>& out)
{
    if (auto* field = dynamic_cast<CDialogTextFix*>(&view); field != nullptr && !field->IsEditable()) {
        Rect interior;
        field->GetInterior(interior);
        const std::int32_t height = field->GetTextHeight();
        if (view.IsVisible() && height > interior.height())
            out.push_back(language + ": message cut: \"" + utf8(field->GetTextUString().text()) + "\" " +
                          std::to_string(height) + " > " + std::to_string(interior.height()));
    }
    if (CList<CView>* list = view.GetSubviews()) {
        for (std::int32_t i = 1; i <= list->GetNumItems(); ++i)
            collectCutMessages(*list->ItemAt(i), language, out);
    }
}

// Senders of clips as their phones name them: a short name, a common one and a long one.
constexpr const char* kSenderNames[] = {"iPhone", "Anna's iPhone", "Anna-Katharina's iPad Pro (12.9-inch)"};

// The program's alerts as it shows them, titled as it titles them: the language's longest
// texts as plain alerts, the clip prompt with its check box for each sender, the cloud token
// question with its third button, the installer question and the test login's two values.
TEST_F(AuthDialogsLayoutTest, TheAlertsFitInEveryLanguage)
{
    EXPECT_EQ(misfitsInEveryLanguage([this](const std::string& code, std::vector<std::string>& out) {
                  test::DialogDriver driver(*app);
                  const auto look = [&driver, &code, &out](bool escape) {
                      driver.then([&code, &out, escape] {
                          CDialog* dialog = test::DialogDriver::targetDialog();
                          if (dialog == nullptr) {
                              out.push_back(code + ": no alert in front");
                              return;
                          }
                          collectFaults(*dialog, code, out);
                          collectCutMessages(*dialog, code, out);
                          escape ? test::DialogDriver::pressEscape() : test::DialogDriver::pressReturn();
                      });
                  };
                  for (const UString& text : longestTexts(code, 3)) {
                      look(false);
                      showAlert(text);
                  }
                  // A phone's name is its owner's choice; the check box title grows with it.
                  for (const char* name : kSenderNames) {
                      const auto sender = [name](const char* key) {
                          UString text = AppLanguage::lookup(key);
                          text.replaceAll("^0", UString(name), false);
                          text.replaceAll("^1", UString("192.168.100.200"), false);
                          return text;
                      };
                      look(true);
                      alertWithCheckBox(
                          sender("RECEIVE_CLIPBOARD_FROM").wideChars(), nullptr, nullptr,
                          sender("ALWAYS_TRUST_SENDER").wideChars(), [](bool) {}, 0);
                  }
                  UString share = AppLanguage::lookup("SHARE_PL_CLOUD_ACCOUNT");
                  share.replaceAll("^0", AppLanguage::lookup("NETWORK_TYPE_PELRANO_CLOUD"), false);
                  look(true);
                  showConfirm(share.wideChars(), UString(AppLanguage::lookup("EMAIL")).wideChars(), nullptr,
                              UString(AppLanguage::lookup("HELP")).wideChars());
                  look(true);
                  alertWithCheckBox(UString(AppLanguage::lookup("CONFIRM_RUN_INSTALLER")).wideChars(),
                                    UString(AppLanguage::lookup("INSTALL")).wideChars(), nullptr, nullptr, {},
                                    0);
                  look(true);
                  UString userName;
                  UString password;
                  askTestLogin(userName, password);
              }),
              "");
}

} // namespace
} // namespace pelrano
