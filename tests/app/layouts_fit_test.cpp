// Every language's texts fit their controls: the main window with its four pages and the
// settings dialog with its six pages are built in each language of the language list, and each
// one-line control's text (tab, button, check box, label) is measured in the font the control
// draws it in and compared with the room the control gives it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "app/first_run/first_install_dialog.h"
#include "app/preferences_dialog.h"
#include "app/prefs/language_list.h"
#include "app/support/preferences_fixture.h"
#include "app/support/shell_director.h"
#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/controls/c_3d_tab.h"
#include "framework/drawing/drawing_text.h"
#include "framework/memory/c_list.h"
#include "framework/views/c_title_pane.h"
#include "framework/views/c_view.h"
#include "framework/windows/c_window.h"
#include "settings/preferences.h"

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

bool rowIsNarrowed(C3DTab& tab)
{
    CView* row = tab.GetEnclosure();
    CList<CView>* tabs = row != nullptr ? row->GetSubviews() : nullptr;
    if (tabs == nullptr)
        return false;
    std::int32_t fitted = 0;
    for (std::int32_t i = 1; i <= tabs->GetNumItems(); ++i) {
        if (auto* each = dynamic_cast<C3DTab*>(tabs->ItemAt(i))) {
            each->SetTitleFont();
            fitted += textWidth(each->GetTitle().text()) + 20;
            resetPreparedView();
        }
    }
    Rect rowFrame;
    row->GetFrame(rowFrame);
    return fitted > rowFrame.width();
}

Measure measure(CView& view)
{
    Measure out;
    Rect frame;
    view.GetFrame(frame);
    if (auto* tab = dynamic_cast<C3DTab*>(&view)) {
        // A row whose fitted tabs are wider together than the row is narrowed by the tab
        // strip's own pass, which lets the fixed tab titles run past their tabs.
        if (rowIsNarrowed(*tab))
            return out;
        tab->SetTitleFont();
        out.text = tab->GetTitle().text();
        out.room = frame.width();
    } else if (auto* box = dynamic_cast<C3DCheckBox*>(&view)) {
        // The title starts 3 pixels right of the square check, as wide as the box is high.
        box->Prepare();
        setTextFont(3);
        setTextSize(14);
        out.text = box->GetTitle().text();
        out.room = frame.width() - frame.height() - 3;
    } else if (auto* button = dynamic_cast<C3DButton*>(&view)) {
        button->Prepare();
        setTextFont(2);
        setTextSize(13);
        setTextStyle(kStyleBold);
        out.text = button->GetTitle().text();
        out.room = frame.width();
    } else if (auto* label = dynamic_cast<CTitlePane*>(&view)) {
        // Prepare chooses the label's font; a line starts one pixel in.
        label->Prepare();
        UString text;
        label->GetText(text);
        out.text = text.text();
        Rect area;
        label->GetTextRect(area);
        out.room = area.width() - 1;
    }
    if (!out.text.empty())
        out.width = widestLine(out.text);
    setTextStyle(0);
    resetPreparedView();
    return out;
}

// Texts the tables must hold as they stand although the layout has no room for them whole: the
// Spanish margins heading ends at the TOP label beside it.
const std::set<std::pair<std::string, std::string>> kFixedTextsRunningLong = {
    {"sp", "Márgenes predeterminados"},
};

// Every shown or hidden view below root whose text is wider than its room, as
// "<language>: "<text>" <width> > <room>".
void collectMisfits(CView& view, const std::string& language, std::vector<std::string>& out)
{
    const Measure m = measure(view);
    if (!m.text.empty() && m.width > m.room && !kFixedTextsRunningLong.contains({language, utf8(m.text)}))
        out.push_back(language + ": \"" + utf8(m.text) + "\" " + std::to_string(m.width) + " > " +
                      std::to_string(m.room));
    if (CList<CView>* list = view.GetSubviews()) {
        for (std::int32_t i = 1; i <= list->GetNumItems(); ++i)
            collectMisfits(*list->ItemAt(i), language, out);
    }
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

class MainWindowLayoutTest : public test::MainWindowTest {};

TEST_F(MainWindowLayoutTest, EveryTextFitsItsControlInEveryLanguage)
{
    EXPECT_EQ(misfitsInEveryLanguage([this](const std::string& code, std::vector<std::string>& out) {
                  test::ShellDirector& director = build();
                  collectMisfits(*director.GetWindow(), code, out);
                  director.Close(true);
              }),
              "");
}

class SettingsDialogLayoutTest : public test::PreferencesDialogTest {};

TEST_F(SettingsDialogLayoutTest, EveryTextFitsItsControlInEveryLanguage)
{
    EXPECT_EQ(misfitsInEveryLanguage([this](const std::string& code, std::vector<std::string>& out) {
                  PreferencesDialog dialog(services);
                  collectMisfits(*dialog.GetWindow(), code, out);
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
                  collectMisfits(*dialog.GetWindow(), code, out);
              }),
              "");
}

} // namespace
} // namespace pelrano
