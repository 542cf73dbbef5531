// The printers page: its golden dump with two printers, the places of its panes, and where the
// controls' commands go.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/rounded_panel.h"
#include "app/support/printers_page_fixture.h"
#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/views/c_scroll_pane.h"
#include "framework/views/c_title_pane.h"
#include "framework/views/view_dump.h"
#include "framework/windows/c_bureaucrat.h"
#include "framework/windows/keyboard_walk.h"
#include "printing/cups/guarded_spooler.h"
#include "printing/support/fake_spooler.h"
#include "printing/support/manual_queue_clock.h"

namespace pelrano {
namespace {

using PaneBox = std::vector<std::int32_t>;

// A pane's frame in its enclosure (left, top, width, height).
PaneBox pagePaneBox(const CPane* pane)
{
    Rect frame;
    pane->GetFrame(frame);
    const Point at = pane->GetFramePosition();
    return {at.h, at.v, frame.width(), frame.height()};
}

std::string pagePaneText(const CTextPane* pane)
{
    UString text;
    pane->GetText(text);
    return utf8Of(text);
}

using PrintersPageTest = test::PrintersPageTest;

TEST_F(PrintersPageTest, ThePanesLieWhereThePageWantsThem)
{
    start();
    const PrintersPagePanes& p = panes();
    const std::string dump = dumpViewTree(*director->templ.pages().printersPage);
    const std::string path = std::string(PELRANO_TEST_DATA_DIR) + "/printers_page.txt";
    if (const char* update = std::getenv("PELRANO_UPDATE_GOLDEN"); update != nullptr && *update == '1')
        test::writeWholeFile(path, dump);
    EXPECT_EQ(dump, test::readWholeFile(path)) << path;

    // What the dump must show, checked on its own so a rewrite cannot hide a fault.
    EXPECT_EQ(pagePaneBox(p.printerFrame), (PaneBox{10, 65, 200, 245}));
    EXPECT_EQ(p.printerFrame->GetPanorama(), p.printerTable);
    EXPECT_EQ(pagePaneBox(p.queueTable), (PaneBox{232, 65, 460, 120}));
    EXPECT_EQ(pagePaneBox(p.printersTitle), (PaneBox{10, 40, 200, 20}));
    EXPECT_EQ(pagePaneBox(p.queueTitle), (PaneBox{232, 40, 295, 20}));
    EXPECT_EQ(pagePaneBox(p.authPanel), (PaneBox{235, 195, 454, 112}));
    EXPECT_EQ(pagePaneBox(p.holdButton), (PaneBox{527, 29, 80, 28}));
    EXPECT_EQ(pagePaneBox(p.deleteButton), (PaneBox{612, 29, 80, 28}));
    const PrinterAuthControls& c = p.printerTable->authControls();
    EXPECT_EQ(c.panel, p.authPanel);
    EXPECT_EQ(pagePaneBox(c.printerName), (PaneBox{5, 2, 334, 22}));
    EXPECT_EQ(pagePaneBox(c.hidden), (PaneBox{339, 2, 120, 22}));
    EXPECT_EQ(pagePaneBox(c.requiresAuth), (PaneBox{5, 29, 454, 22}));
    EXPECT_EQ(pagePaneBox(c.authType), (PaneBox{5, 57, 200, 22}));
    EXPECT_EQ(pagePaneBox(c.edit), (PaneBox{208, 54, 100, 28}));
    EXPECT_EQ(pagePaneBox(c.allowPasswordSave), (PaneBox{5, 84, 454, 22}));
    EXPECT_EQ(pagePaneText(p.printersTitle), "Printers");
    EXPECT_EQ(pagePaneText(p.queueTitle), "Document Queue");
    EXPECT_EQ(pagePaneText(c.printerName), "labeve") << "the first printer is selected";
    EXPECT_EQ(p.printerTable->GetNumRows(), 2);
    EXPECT_EQ(p.printerTable->GetColWidth(0), 22);
    EXPECT_EQ(p.queueTable->GetNumCols(), 3);
    EXPECT_EQ(p.queueTable->GetColWidth(1), 160);
    EXPECT_EQ(utf8Of(p.holdButton->GetTitle()), "Hold");
    EXPECT_FALSE(p.holdButton->WantsClicks());
    EXPECT_FALSE(p.deleteButton->WantsClicks());
}

// The controls' commands reach their tables, never the document; the page's other panes pass
// theirs up to it.
TEST_F(PrintersPageTest, TheControlsTalkToTheirTables)
{
    const PrintersPagePanes& p = panes();
    const PrinterAuthControls& c = p.printerTable->authControls();
    for (C3DButton* control : {static_cast<C3DButton*>(c.hidden), static_cast<C3DButton*>(c.requiresAuth),
                               c.edit, static_cast<C3DButton*>(c.allowPasswordSave)})
        EXPECT_EQ(control->GetNextHandler(), p.printerTable);
    EXPECT_EQ(c.authType->GetNextHandler(), p.printerTable);
    EXPECT_EQ(p.holdButton->GetNextHandler(), p.queueTable);
    EXPECT_EQ(p.deleteButton->GetNextHandler(), p.queueTable);
    EXPECT_EQ(p.holdButton->GetCommand(), 1006);
    EXPECT_EQ(p.deleteButton->GetCommand(), 1005);
    EXPECT_EQ(c.edit->GetCommand(), 5022);
    EXPECT_EQ(c.requiresAuth->GetCommand(), 5023);
    EXPECT_EQ(c.allowPasswordSave->GetCommand(), 5024);
    EXPECT_EQ(c.hidden->GetCommand(), 5025);
    // Without a printer manager every one of them does nothing and none reaches the document.
    for (C3DButton* control : {p.holdButton, p.deleteButton, c.edit})
        control->GetNextHandler()->ExecuteCommand(control->GetCommand());
    for (std::int32_t command : {5023, 5024, 5025})
        p.printerTable->ExecuteCommand(command);
    EXPECT_TRUE(director->commands.empty());
    p.queueTable->ExecuteCommand(5015);
    EXPECT_EQ(director->commands, std::vector<std::int32_t>{5015});
}

// Without printers the list is empty and the authorisation pane hidden.
// The Hold button says what it does; a held document's state has a text of its own ("HOLD"),
// which in most languages reads as a state and not as the button's action.
TEST_F(PrintersPageTest, TheHoldButtonHasItsOwnTextApartFromTheHeldState)
{
    for (const char* language : {"da", "de", "sp", "fr", "it", "cn", "nl", "no", "pt", "ru", "sv"}) {
        AppLanguage::shared().setLanguage(language);
        director->templ.retitle();
        const std::string button = utf8Of(panes().holdButton->GetTitle());
        EXPECT_EQ(button, utf8Of(AppLanguage::lookup("HOLD_BUTTON"))) << language;
        EXPECT_NE(button, utf8Of(AppLanguage::lookup("HOLD")))
            << language << ": the button reads as the state";
    }
    AppLanguage::shared().setLanguage("en-us");
    director->templ.retitle();
    EXPECT_EQ(utf8Of(panes().holdButton->GetTitle()), "Hold") << "the English text is unchanged";
}

TEST_F(PrintersPageTest, WithoutPrintersThePaneIsHidden)
{
    PrinterManagerContext context;
    context.logger = &logger;
    context.preferences = settings.get();
    context.queueFolder = UString(queueFolder.c_str());
    PrinterManager empty(context);
    panes().printerTable->setPrinterManager(empty, services);
    panes().queueTable->setPrinterManager(empty);
    EXPECT_EQ(panes().printerTable->GetNumRows(), 0);
    EXPECT_FALSE(panes().authPanel->IsVisible());
    EXPECT_EQ(panes().queueTable->GetNumRows(), 0);
    panes().printerTable->dropPrinterManager();
    panes().queueTable->dropPrinterManager();
}

// The keyboard alone: Tab reaches the queue, which takes Down as the target, then Tab reaches
// the hold button, and Space sends its command.
TEST_F(PrintersPageTest, TheKeyboardWalkReachesTheQueueAndItsButtons)
{
    start();
    PrinterManager& printers = *manager;
    for (const char* name : {"a.txt", "b.txt"})
        manager->printerList().setDocumentState(*queue("labpdf", name), QueueStatus::manual);
    panes().queueTable->rebuildRows();
    director->ExecuteCommand(5016);
    CWindow& window = *director->GetWindow();
    for (int step = 0; step < 30 && keyboard_walk::focus(window) != panes().queueTable; ++step)
        sendKey(window, Qt::Key_Tab);
    ASSERT_EQ(keyboard_walk::focus(window), panes().queueTable);
    EXPECT_EQ(currentCommandTarget(), panes().queueTable);
    sendKey(window, Qt::Key_Down);
    sendKey(window, Qt::Key_Down);
    EXPECT_EQ(panes().queueTable->GetSelectedRow(), 1);
    for (int step = 0; step < 30 && keyboard_walk::focus(window) != panes().holdButton; ++step)
        sendKey(window, Qt::Key_Tab);
    ASSERT_EQ(keyboard_walk::focus(window), panes().holdButton);
    EXPECT_EQ(utf8Of(panes().holdButton->GetTitle()), "Print");
    sendKey(window, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(printers.printerList().findPrinter(UString("labpdf"))->getDocument(1)->printStatus(),
              QueueStatus::queued);
    EXPECT_EQ(printers.printerList().findPrinter(UString("labpdf"))->getDocument(0)->printStatus(),
              QueueStatus::manual);
}

// Started while the printing system does not answer, the page shows the preview printer alone;
// once a later look finds the system's printers, the list shows every printer in the list's
// order, the highlighted row and the pane's name stay on the printer the user had chosen, and
// the queue shows the documents that then arrive for the new printers.
TEST_F(PrintersPageTest, ThePageFollowsPrintersFoundLater)
{
    test::FakeSpooler spooler;
    spooler.listError = GuardedSpooler::kUnreachableStatus;
    test::ManualQueueClock clock;
    PrinterManagerContext context;
    context.logger = &logger;
    context.preferences = settings.get();
    context.queueFolder = UString(queueFolder.c_str());
    context.spooler = &spooler;
    context.clock = &clock;
    manager = std::make_unique<PrinterManager>(context);
    manager->loadPrintersAndQueue();
    PrinterTable& printers = *panes().printerTable;
    printers.setPrinterManager(*manager, services);
    panes().queueTable->setPrinterManager(*manager);
    ASSERT_EQ(printers.DumpText(), "2043 Preview");
    const auto shownName = [&] {
        UString name;
        printers.authControls().printerName->GetText(name);
        return utf8Of(name);
    };
    ASSERT_EQ(shownName(), "Preview");

    spooler.listError = 0;
    spooler.add("labpdf");
    spooler.add("labeve");
    clock.advanceMillis(60000);
    manager->printerList().surveyWhenDue();
    ASSERT_NE(manager->printerList().findPrinter(UString("labeve")), nullptr);
    EXPECT_EQ(printers.DumpText(), "2043 labeve; 2043 labpdf; 2043 Preview");
    EXPECT_EQ(printers.GetSelectedRow(), 2) << "the chosen printer stays chosen";
    EXPECT_EQ(shownName(), "Preview");
    ASSERT_NE(printers.selectedPrinter(), nullptr);
    EXPECT_EQ(utf8Of(printers.selectedPrinter()->name), "Preview") << "the boxes act on the shown printer";

    // A row chosen among the new ones is named and acted on as itself.
    printers.SelectRow(0, false, true);
    EXPECT_EQ(shownName(), "labeve");
    EXPECT_EQ(utf8Of(printers.selectedPrinter()->name), "labeve");

    manager->printerList().setDocumentState(*queue("labeve", "waiting.txt", 3), QueueStatus::authorising);
    queue("labpdf", "refused.txt", 4);
    EXPECT_EQ(panes().queueTable->DumpText(),
              "Authorizing | waiting.txt | labeve; Queued | refused.txt | labpdf");
}

} // namespace
} // namespace pelrano
