// The main window's shell: its golden dump (pages, outlines, tab rows, side buttons), tabs
// fitted to their titles in another language, and the page commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/clip_send/clip_panel.h"
#include "app/rounded_panel.h"
#include "app/server_wind_templ.h"
#include "app/status/status_page.h"
#include "app/support/shell_director.h"
#include "app/support/table_texts.h"
#include "core/text/app_language.h"
#include "core/text/embedded_resource.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_tab.h"
#include "framework/drawing/drawing_text.h"
#include "framework/memory/c_list.h"
#include "framework/support/desktop_fixture.h"
#include "framework/support/manual_clock.h"
#include "framework/support/pinned_look.h"
#include "framework/views/view_dump.h"
#include "framework/windows/keyboard_walk.h"
#include "support/test_files.h"
#include "support/text_pattern.h"

namespace pelrano {
namespace {

using test::ShellDirector;

std::vector<CView*> subviewsOf(const CView& view)
{
    std::vector<CView*> out;
    if (CList<CView>* list = view.GetSubviews()) {
        for (std::int32_t i = 1; i <= list->GetNumItems(); ++i)
            out.push_back(list->ItemAt(i));
    }
    return out;
}

// The tabs of a page's row, left to right.
std::vector<C3DTab*> tabsOf(CPane& page)
{
    std::vector<C3DTab*> tabs;
    for (CView* view : subviewsOf(*subviewsOf(page).front()))
        tabs.push_back(dynamic_cast<C3DTab*>(view));
    return tabs;
}

// Built over the stand-in DNS-SD library, whose daemon answers: the window does not depend on
// the machine's own avahi-daemon.
class ServerWindTemplTest : public test::MainWindowTest {
protected:
    test::DnssdLibraryScope dnssd{PELRANO_FAKE_DNS_SD};
};

TEST_F(ServerWindTemplTest, TheWindowDumpMatchesTheGoldenOne)
{
    ShellDirector& director = build();
    CWindow& window = *director.GetWindow();
    EXPECT_TRUE(window.canvasWidget().acceptDrops());
    const std::string dump = dumpViewTree(window);
    const std::string path = std::string(PELRANO_TEST_DATA_DIR) + "/main_window.txt";
    if (const char* update = std::getenv("PELRANO_UPDATE_GOLDEN"); update != nullptr && *update == '1')
        test::writeWholeFile(path, dump);
    EXPECT_EQ(dump, test::readWholeFile(path)) << path;

    // What the golden dump must show, checked on its own so a rewrite cannot hide a fault.
    const MainWindowPages& pages = director.templ.pages();
    const std::array<CPane*, 4> list = {pages.statusPage, pages.printersPage, pages.printRemotelyPage,
                                        pages.transferPage};
    for (std::size_t p = 0; p < list.size(); ++p) {
        CPane& page = *list[p];
        EXPECT_EQ(page.IsVisible(), p == 0);
        Rect frame;
        page.GetFrame(frame);
        page.FrameToWindowRect(frame);
        EXPECT_EQ(frame, (Rect{10, 10, 720, 330}));
        Rect outline = frame;
        page.GetBorder()->GetOuterRect(outline);
        EXPECT_EQ(outline, (Rect{6, 30, 724, 334}));
        EXPECT_EQ(page.GetBorder()->GetColor(), makeRGB(160, 160, 160));
        const std::vector<C3DTab*> tabs = tabsOf(page);
        ASSERT_EQ(tabs.size(), 4u);
        for (std::size_t t = 0; t < tabs.size(); ++t)
            EXPECT_EQ(tabs[t]->IsSelected(), t == p) << p << " " << t;
        std::vector<Rect> buttons;
        for (CView* view : subviewsOf(page)) {
            if (dynamic_cast<C3DButton*>(view) != nullptr) {
                Rect place;
                view->GetFrame(place);
                dynamic_cast<CPane*>(view)->FrameToWindowRect(place);
                // The side buttons; the status page's own buttons are its builder's.
                if (place.width() == ServerWindTempl::kSideButtonWidth)
                    buttons.push_back(place);
            }
        }
        if (p == 1) {
            EXPECT_TRUE(buttons.empty()) << "the printers page has no side buttons";
        } else {
            EXPECT_EQ(buttons,
                      (std::vector<Rect>{{582, 35, 710, 60}, {582, 63, 710, 88}, {582, 91, 710, 116}}));
        }
    }
    unsigned char title[256] = {};
    window.GetTitle(title);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Pelrano");
}

TEST_F(ServerWindTemplTest, TabsAbutAndFitTheirTitlesInGerman)
{
    for (const char* language : {"en-us", "de"}) {
        AppLanguage::shared().setLanguage(language);
        ShellDirector& director = build();
        const std::vector<C3DTab*> tabs = tabsOf(*director.templ.pages().transferPage);
        std::int32_t x = 0;
        for (C3DTab* tab : tabs) {
            Rect frame;
            tab->GetFrame(frame);
            tab->SetTitleFont();
            const std::int32_t titleWidth = textWidth(tab->GetTitle().text());
            resetPreparedView();
            EXPECT_EQ(frame.width(), titleWidth + 20) << language;
            Rect inRow = frame;
            tab->FrameToWindowRect(inRow);
            EXPECT_EQ(inRow.left, 10 + x) << language;
            EXPECT_EQ(inRow.top, 10) << language;
            EXPECT_EQ(frame.height(), 20);
            x += frame.width();
        }
        if (std::string(language) == "de") {
            EXPECT_EQ(QString::fromStdU16String(tabs[1]->GetTitle().text()), QStringLiteral("Drucker"));
        }
        director.Close(true);
    }
}

TEST_F(ServerWindTemplTest, RetitlingFollowsTheLanguageChosenAfterTheBuild)
{
    AppLanguage::shared().setLanguage("en-us");
    ShellDirector& director = build();
    AppLanguage::shared().setLanguage("fr");
    director.templ.retitle();
    for (CPane* page :
         std::array<CPane*, 2>{director.templ.pages().statusPage, director.templ.pages().transferPage}) {
        const std::vector<C3DTab*> tabs = tabsOf(*page);
        ASSERT_EQ(tabs.size(), 4u);
        EXPECT_EQ(QString::fromStdU16String(tabs[0]->GetTitle().text()), QStringLiteral("État"));
        EXPECT_EQ(QString::fromStdU16String(tabs[2]->GetTitle().text()),
                  QStringLiteral("Imprimer à distance"));
        std::int32_t x = 0;
        for (C3DTab* tab : tabs) {
            Rect frame;
            tab->GetFrame(frame);
            tab->SetTitleFont();
            EXPECT_EQ(frame.width(), textWidth(tab->GetTitle().text()) + 20);
            resetPreparedView();
            Rect inRow = frame;
            tab->FrameToWindowRect(inRow);
            EXPECT_EQ(inRow.left, 10 + x);
            x += frame.width();
        }
    }
    std::vector<std::u16string> buttons;
    for (CView* view : subviewsOf(*director.templ.pages().statusPage)) {
        if (auto* button = dynamic_cast<C3DButton*>(view);
            button != nullptr && dynamic_cast<C3DTab*>(view) == nullptr)
            buttons.push_back(button->GetTitle().text());
    }
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), u"Paramètres"), buttons.end());
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), u"Nous contacter"), buttons.end());
    director.Close(true);
    AppLanguage::shared().setLanguage("en-us");
}

// Every text the window's dump shows (tabs, buttons, labels, fields), hidden pages included.
std::vector<std::string> shownTexts(CWindow& window)
{
    std::vector<std::string> out;
    const std::string dump = dumpViewTree(window);
    for (std::size_t at = dump.find(" text=\""); at != std::string::npos;
         at = dump.find(" text=\"", at + 1)) {
        const std::size_t start = at + 7;
        const std::size_t end = dump.find("\" command=", start);
        if (end != std::string::npos && end > start)
            out.push_back(dump.substr(start, end - start));
    }
    return out;
}

// Every text of a language's tables, line breaks as the dump shows them.
std::map<std::string, std::string> tableTexts(const std::string& code)
{
    std::map<std::string, std::string> out;
    test::forEachTableText(code, [&out](std::string_view key, std::string_view text) {
        out[std::string(key)] = std::string(text);
    });
    return out;
}

// German to French and back to the other languages: after the switch no text of any page (shown
// or hidden) is one of the old language's own texts, also a label's with its colon.
TEST_F(ServerWindTemplTest, AfterASwitchNoTextOfAnyPageIsInTheOldLanguage)
{
    const std::pair<const char*, const char*> switches[] = {
        {"de", "fr"}, {"fr", "de"}, {"ru", "jp"}, {"jp", "ru"}};
    for (const auto& [from, to] : switches) {
        AppLanguage::shared().setLanguage(from);
        ShellDirector& director = build();
        StatusPage page(director.templ.statusPanes());
        page.showNoNewsHost();
        AppLanguage::shared().setLanguage(to);
        director.templ.retitle();
        page.showNoNewsHost();
        const std::map<std::string, std::string> old = tableTexts(from);
        const std::map<std::string, std::string> now = tableTexts(to);
        std::set<std::string> oldOnly;
        for (const auto& [key, text] : old) {
            const auto kept = now.find(key);
            if (kept == now.end() || kept->second != text) {
                oldOnly.insert(text);
                oldOnly.insert(text + ":");
            }
        }
        std::vector<std::string> stale;
        for (const std::string& text : shownTexts(*director.GetWindow())) {
            if (oldOnly.count(text) != 0)
                stale.push_back(text);
        }
        EXPECT_EQ(stale, std::vector<std::string>{}) << from << " to " << to;
        director.Close(true);
    }
}

// In a language that writes no Latin letters, no text of the window is an English sentence
// (two Latin words in a row) but the news panel's two fixed English texts and the names.
TEST_F(ServerWindTemplTest, NoEnglishSentenceInANonEnglishWindow)
{
    const std::set<std::string> fixedEnglish = {"Orvandelle news via Twitter", "Loading news..."};
    const test::TextPattern twoLatinWords("[A-Za-z]{2,}[ :,.'-]+[A-Za-z]{2,}");
    const test::TextPattern names("Avahi|Pelrano|DNS-SD|labeve|labpdf");
    for (const char* language : {"ru", "jp", "cn"}) {
        AppLanguage::shared().setLanguage(language);
        ShellDirector& director = build();
        StatusPage page(director.templ.statusPanes());
        page.showNoNewsHost();
        std::vector<std::string> english;
        for (const std::string& text : shownTexts(*director.GetWindow())) {
            // Names of programs and services keep their Latin letters.
            std::string rest = names.replaceAll(text, "");
            if (fixedEnglish.count(text) == 0 && twoLatinWords.foundIn(rest))
                english.push_back(text);
        }
        EXPECT_EQ(english, std::vector<std::string>{}) << language;
        director.Close(true);
    }
}

// Under a dialog the main window shows dimmed whole, its news text (rich text over its own Qt
// control, inside the news panel) with the rest.
TEST_F(ServerWindTemplTest, UnderADialogTheNewsTextIsDimmedWithTheWindow)
{
    ShellDirector& director = build();
    CWindow& window = *director.GetWindow();
    TwitterField& news = *director.templ.statusPanes().newsField;
    const std::u16string item = u"Printing from phones, now with clips";
    news.SetText(item.data(), static_cast<std::int32_t>(item.size()));
    QCoreApplication::processEvents();
    Rect place;
    news.GetFrame(place);
    news.FrameToWindowRect(place);
    const QRect newsArea = place.toQRect().adjusted(2, 2, -2, -2) & QRect(0, 0, 730, 400);
    const auto brightestNews = [&] {
        return test::brightestPixel(test::grabShown(window.canvasWidget()).copy(newsArea)).first;
    };
    ASSERT_EQ(brightestNews(), 255) << "white while in front";
    // Beside the window, so that a screen's own picture of the window shows none of the dialog.
    auto* dialog = new test::WindowDirector(app.get(), {760, 100, 1000, 300}, 1);
    QCoreApplication::processEvents();
    const QImage under = test::grabShown(window.canvasWidget());
    test::saveRender(under, QStringLiteral("main_window_under_dialog"));
    EXPECT_LE(test::brightestPixel(under).first, 192) << "the window";
    EXPECT_LE(brightestNews(), 192) << "the news text";
    EXPECT_TRUE(dialog->Close(false));
    QCoreApplication::processEvents();
    EXPECT_EQ(brightestNews(), 255);
}

// The status panel's captions end alike: the port's colon is the one the table gives the
// address ("：" in Chinese, " :" in French), not an ASCII one added after it.
TEST_F(ServerWindTemplTest, TheStatusCaptionsEndWithTheTablesOwnColon)
{
    for (const char* language : {"cn", "fr", "jp", "en-us"}) {
        SCOPED_TRACE(language);
        AppLanguage::shared().setLanguage(language);
        ShellDirector& director = build();
        const std::string address = utf8Of(AppLanguage::lookup("SERVER_ADDRESS"));
        const std::string port = utf8Of(AppLanguage::lookup("SERVER_PORT"));
        const std::string colon = std::string(language) == "cn"   ? "\xEF\xBC\x9A"
                                  : std::string(language) == "fr" ? " :"
                                                                  : ":";
        ASSERT_TRUE(address.ends_with(colon)) << address;
        const std::vector<std::string> shown = shownTexts(*director.GetWindow());
        EXPECT_NE(std::find(shown.begin(), shown.end(), port + colon), shown.end()) << port;
        director.Close(true);
    }
    AppLanguage::shared().setLanguage("en-us");
}

TEST_F(ServerWindTemplTest, PageCommandsLeaveOnePageVisibleWithItsTabSelected)
{
    ShellDirector& director = build();
    const MainWindowPages& pages = director.templ.pages();
    const std::array<CPane*, 4> list = {pages.statusPage, pages.printersPage, pages.printRemotelyPage,
                                        pages.transferPage};
    for (std::int32_t command : {5016, 5016, 5017, 5018, 5015, 5018, 5018, 5015}) {
        director.ExecuteCommand(command);
        EXPECT_EQ(visiblePageCommand(pages), command);
        for (std::size_t p = 0; p < list.size(); ++p) {
            const bool shown = static_cast<std::int32_t>(p) == command - 5015;
            EXPECT_EQ(list[p]->IsVisible(), shown) << command << " page " << p;
            if (shown) {
                EXPECT_TRUE(tabsOf(*list[p])[p]->IsSelected());
            }
        }
    }
    EXPECT_FALSE(switchPage(pages, 5019));
    EXPECT_EQ(visiblePageCommand(pages), 5015);
}

TEST_F(ServerWindTemplTest, TheKeyboardAloneStepsPagesAndPressesTheVisibleControls)
{
    test::ManualClock clock;
    ShellDirector& director = build();
    CWindow& window = *director.GetWindow();
    const MainWindowPages& pages = director.templ.pages();
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::int32_t page;
    } steps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 5016},
        {Qt::Key_PageDown, Qt::ControlModifier, 5017},
        {Qt::Key_Tab, Qt::ControlModifier, 5018},
        {Qt::Key_Tab, Qt::ControlModifier, 5015},
        {Qt::Key_PageUp, Qt::ControlModifier, 5018},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 5017},
    };
    for (const auto& step : steps) {
        sendKey(window, step.key, step.modifiers);
        EXPECT_EQ(visiblePageCommand(pages), step.page);
    }
    // On the print-remotely page the walk goes through its row's four tabs, then its settings,
    // help and contact buttons and the check-now button (its panel left visible here).
    std::vector<std::string> walked;
    for (int i = 0; i < 8; ++i) {
        sendKey(window, Qt::Key_Tab);
        walked.push_back(dynamic_cast<C3DButton*>(keyboard_walk::focus(window))->DumpText());
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"Status", "Printers", "Print Remotely", "Transfer",
                                                "Settings", "Help", "Contact us", "Check now"}));
    sendKey(window, Qt::Key_Backtab, Qt::ShiftModifier);
    sendKey(window, Qt::Key_Backtab, Qt::ShiftModifier);
    director.commands.clear();
    sendKey(window, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(director.commands, (std::vector<std::int32_t>{ServerWindTempl::kRemoteHelpCommand}));
    const std::string dump = dumpViewTree(window);
    EXPECT_NE(dump.find("flags=VAC-F title=\"\" text=\"Help\" command=5011"), std::string::npos) << dump;

    // Space on the focused Status tab shows the status page.
    sendKey(window, Qt::Key_Tab, Qt::ShiftModifier);
    for (int i = 0; i < 4; ++i)
        sendKey(window, Qt::Key_Backtab, Qt::ShiftModifier);
    sendKey(window, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(visiblePageCommand(pages), 5015);
}

} // namespace
} // namespace pelrano
