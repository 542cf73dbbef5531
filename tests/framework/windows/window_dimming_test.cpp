// One look for "a dialog is up": the window behind a dialog, a question box or an alert shows
// dimmed whole, every kind of pane on it (drawn panes, edit fields, styled text over its native
// control, scroll bars), and so does a dialog behind a box of its own; read pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTextEdit>

#include "framework/dialogs/alerts.h"
#include "framework/dialogs/message_box.h"
#include "framework/dialogs/program_message_box.h"
#include "framework/drawing/c_bitmap.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/support/desktop_fixture.h"
#include "framework/support/dialog_driver.h"
#include "framework/support/pinned_look.h"
#include "framework/text/c_edit_text.h"
#include "framework/text/c_style_text.h"
#include "framework/views/c_pane_border.h"
#include "framework/views/c_scroll_bar.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/modal_widget.h"

namespace pelrano {
namespace {

using test::DialogDriver;

class WindowDimmingTest : public test::DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        test::pinLook();
        document = new test::WindowDirector(app.get(), {10, 10, 410, 230});
        CWindow& window = *document->GetWindow();
        label = new CTextPane(&window, &window, 150, 20, 10, 10, SizingMode::fixed, SizingMode::fixed);
        label->SetText(UString("Starting"));
        auto* field = new CEditText(&window, &window, 150, 24, 10, 40, SizingMode::fixed, SizingMode::fixed,
                                    -1, false, false, true);
        const std::u16string typed = u"typed";
        field->SetText(typed.data(), static_cast<std::int32_t>(typed.size()));
        // Read-only styled text inside a panel, as the main window's news text is.
        auto* panel = new CPane(&window, &window, 300, 70, 10, 80, SizingMode::fixed, SizingMode::fixed);
        news = new CStyleText(panel, &window, 260, 50, 30, 10, SizingMode::stretch, SizingMode::stretch, -1,
                              false, false, false);
        news->SetTextModes(false, false, false);
        news->SetAcceptsClicks(true);
        const std::u16string item = u"Loading news...";
        news->SetText(item.data(), static_cast<std::int32_t>(item.size()));
        auto* bar = new CScrollBar;
        bar->Init(&window, &window, CScrollBar::Orientation::vertical, 150, 370, 10);
        QCoreApplication::processEvents();
    }

    CWindow& window() const { return *document->GetWindow(); }
    // The brightest channel anywhere on the window as it shows now; 255 where white shows
    // undimmed, 191 for white dimmed.
    static int brightestOn(CWindow& shown, const char* render)
    {
        const QImage image = test::grabShown(shown.canvasWidget());
        test::saveRender(image, QString::fromLatin1(render));
        return test::brightestPixel(image).first;
    }
    // The brightest channel of the news text alone, as the window shows it.
    int brightestNews() const
    {
        Rect inside;
        news->GetFrame(inside);
        news->FrameToWindowRect(inside);
        const QImage image = test::grabShown(window().canvasWidget());
        return test::brightestPixel(image.copy(inside.toQRect().adjusted(2, 2, -2, -2))).first;
    }

    test::WindowDirector* document = nullptr;
    CTextPane* label = nullptr;
    CStyleText* news = nullptr;
};

TEST_F(WindowDimmingTest, AWindowUnderEveryKindOfModalShowsDimmedWhole)
{
    ASSERT_EQ(brightestOn(window(), "dimming_front"), 255) << "white while in front";
    ASSERT_EQ(brightestNews(), 255);

    // Each modal thing the program shows, with what is read while it is up.
    using Reading = std::function<void()>;
    const struct {
        const char* what;
        std::function<void(const Reading&)> showWhile;
    } cases[] = {
        {"a dialog",
         [this](const Reading& read) {
             auto* dialog = new test::WindowDirector(app.get(), {100, 250, 400, 450}, 1);
             QCoreApplication::processEvents();
             read();
             EXPECT_TRUE(dialog->Close(false));
         }},
        {"a question box",
         [this](const Reading& read) {
             DialogDriver driver(*app);
             driver.then([&] {
                 read();
                 if (QMessageBox* box = DialogDriver::shownMessageBox())
                     box->button(QMessageBox::No)->click();
             });
             askMessageBox("Print the test page?", "Pelrano", kMessageBoxYesNoCancel | kMessageBoxQuestion);
         }},
        {"an alert box",
         [this](const Reading& read) {
             DialogDriver driver(*app);
             driver.then([&] {
                 read();
                 if (QMessageBox* box = DialogDriver::shownMessageBox())
                     box->button(QMessageBox::Ok)->click();
             });
             std::unique_ptr<QMessageBox> box =
                 makeProgramMessageBox(QMessageBox::NoIcon, QStringLiteral("Pelrano"),
                                       QStringLiteral("Disk full"), QMessageBox::Ok);
             runModalWidget(*app, *box);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int whole = -1;
        int text = -1;
        c.showWhile([&] {
            // Drawn at once, outside a paint, while the modal thing is up.
            label->SetText(UString((std::string("Running under ") + c.what).c_str()));
            QCoreApplication::processEvents();
            whole = brightestOn(window(), "dimming_under");
            text = brightestNews();
        });
        EXPECT_LE(whole, 192) << "the window";
        EXPECT_LE(text, 192) << "the news text";
        QCoreApplication::processEvents();
        EXPECT_EQ(brightestOn(window(), "dimming_after"), 255) << "undimmed once it went";
        EXPECT_EQ(brightestNews(), 255);
    }
}

// A dialog under a box of its own (the settings dialog's alerts) is dimmed as a window is: read
// on its left strip, which the box centred on it leaves uncovered.
TEST_F(WindowDimmingTest, ADialogUnderItsOwnAlertShowsDimmed)
{
    auto* dialog = new test::WindowDirector(app.get(), {20, 250, 720, 450}, 1);
    QCoreApplication::processEvents();
    const auto brightestStrip = [&] {
        return test::brightestPixel(test::grabShown(dialog->GetWindow()->canvasWidget()).copy(0, 0, 60, 190))
            .first;
    };
    ASSERT_EQ(brightestStrip(), 248) << "the dialog's face in front";
    int under = -1;
    DialogDriver driver(*app);
    driver.then([&] {
        under = brightestStrip();
        if (QMessageBox* box = DialogDriver::shownMessageBox())
            box->button(QMessageBox::Ok)->click();
    });
    askMessageBox("The settings could not be saved", "Pelrano", kMessageBoxOk);
    EXPECT_LE(under, 187) << "dimmed under its alert";
    EXPECT_EQ(brightestStrip(), 248);
    EXPECT_TRUE(dialog->Close(false));
}

// A print runs while a dialog is in front of the window (the queue prints from the loop, which
// serves meanwhile): the window behind repainted during the print shows exactly as before it,
// dimmed, with nothing of the printed pane's frame in it; the page gets the frame. The job's
// scale (the printer's resolution over the screen's) is the page's alone: the window behind is
// drawn at the screen's, its panes and their borders where they were, every pixel dimmed.
TEST_F(WindowDimmingTest, APrintBehindADialogLeavesTheWindowAsItWas)
{
    auto* boxed = new CPane(&window(), &window(), 120, 40, 200, 10, SizingMode::fixed, SizingMode::fixed);
    auto frame = std::make_unique<CPaneBorder>(0xF);
    frame->SetColor(makeRGB(160, 160, 160));
    frame->SetRounding(7, 7);
    boxed->SetBorder(std::move(frame));
    auto* dialog = new test::WindowDirector(app.get(), {100, 250, 400, 450}, 1);
    auto* printed = new test::WindowDirector(app.get(), {0, 0, 300, 200}, 0, false);
    CWindow& printWindow = *printed->GetWindow();
    printWindow.MoveOffscreen();
    auto* page =
        new CPane(&printWindow, &printWindow, 280, 180, 10, 10, SizingMode::fixed, SizingMode::fixed);
    auto pageFrame = std::make_unique<CPaneBorder>(0xF);
    pageFrame->SetColor(makeRGB(0, 0, 0));
    pageFrame->SetRounding(7, 7);
    page->SetBorder(std::move(pageFrame));
    QCoreApplication::processEvents();
    // The same repaint without a print is what the window must show.
    const auto repaint = [&] {
        boxed->Refresh();
        label->Refresh();
        window().Update(false);
    };
    repaint();
    const QImage before = window().canvasWidget().backingImage().copy();
    ASSERT_LE(test::brightestPixel(before).first, 192) << "dimmed behind the dialog";

    for (const float scale : {1.0f, 2.0f, 0.5f}) {
        SCOPED_TRACE(scale);
        CBitMap sheet(300, 200, 24, 1, 0.0f, 0.0f);
        setPrintTarget(sheet.memoryContext(), &printWindow);
        drawingState().scale = {scale, scale};
        CPrinter printer(newPrintRecord());
        printRecordOf(printer.GetPrintRecord())->pageRect = {0, 0, 300, 200};
        page->StartPrinting(1, 1);
        page->BeforePrinting(printer, 300, 200);
        // The window behind is drawn anew while the print runs, in a paint and outside one.
        repaint();
        label->SetText(UString("Printing"));
        label->SetText(UString("Starting"));
        // The print's own window is drawn too (its canvas asks, as any shown window may).
        printWindow.Update(false);
        window().Update(false);
        const QImage during = window().canvasWidget().backingImage().copy();
        page->PrintPage(1, 300, 200, printer);
        EXPECT_EQ(drawingState().scale.h, scale) << "the page keeps the job's scale";
        page->FinishPrinting();
        drawingState().scale = {};
        setPrintTarget(nullptr, nullptr);
        test::saveRender(during, QStringLiteral("print_behind_dialog"));
        QRect changed;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x)
                if (before.pixel(x, y) != during.pixel(x, y))
                    changed |= QRect(x, y, 1, 1);
        EXPECT_TRUE(during == before)
            << "the print drew into the window behind the dialog: " << changed.x() << "," << changed.y()
            << " " << changed.width() << "x" << changed.height() << " " << std::hex
            << before.pixel(changed.topLeft()) << " " << during.pixel(changed.topLeft());
        QCoreApplication::processEvents();
        EXPECT_TRUE(window().canvasWidget().backingImage() == before);
    }
    EXPECT_TRUE(dialog->Close(false));
    EXPECT_TRUE(printed->Close(false));
}

} // namespace
} // namespace pelrano
