#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QDir>
#include <QPageSize>
#include <QPdfWriter>

#include "framework/drawing/drawing_text.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/support/filled_pane.h"
#include "framework/support/render_compare.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/c_window.h"
#include "framework/windows/window_canvas.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

using enum SizingMode;
using test::FilledPane;

constexpr int kWindowWidth = 300;
constexpr int kWindowHeight = 200;

const std::map<std::string, ColourValue> kColours{
    {"header", makeRGB(40, 80, 220)},  {"list", makeRGB(230, 30, 30)},    {"card", makeRGB(20, 170, 60)},
    {"button", makeRGB(255, 140, 0)},  {"clipped", makeRGB(200, 0, 200)}, {"ink", makeRGB(0, 0, 0)},
    {"rounded", makeRGB(0, 170, 170)},
};

// The scene: a panel filling the window, a header across the top, a list with a shadowed
// frame, a card with a rounded cyan border holding a captioned button with top and bottom
// rules, and a magenta pane cut by the card's edge (printed clipped to its aperture too).
struct Scene {
    explicit Scene(CBureaucrat* application)
    {
        window = std::make_unique<CWindow>(application, kWindowWidth, kWindowHeight);
        auto* panel = new FilledPane(window.get(), {0, 0, kWindowWidth, kWindowHeight},
                                     makeRGB(245, 245, 245), stretch, stretch);
        root = panel;
        new FilledPane(panel, {0, 0, kWindowWidth, 30}, kColours.at("header"), stretch, followTop);

        auto* list = new FilledPane(panel, {20, 50, 110, 170}, kColours.at("list"), followLeft, stretch);
        auto listBorder = std::make_unique<CPaneBorder>(0xF);
        listBorder->SetShadow(3, 3, 3, 3);
        list->SetBorder(std::move(listBorder));

        auto* card = new FilledPane(panel, {140, 50, 280, 180}, kColours.at("card"));
        auto cardBorder = std::make_unique<CPaneBorder>(0x20);
        cardBorder->SetRounding(16, 16);
        cardBorder->SetPenSize(3, 3);
        cardBorder->SetColorRGB(0, 170, 170);
        cardBorder->SetMargin({-4, -4, 4, 4});
        card->SetBorder(std::move(cardBorder));
        card->AddEnvirons(std::make_unique<CEnvironment>());

        auto* button = new FilledPane(card, {15, 15, 125, 55}, kColours.at("button"));
        button->caption = "Pelrano";
        auto rules = std::make_unique<CPaneBorder>(0xA);
        rules->SetPenSize(2, 2);
        button->SetBorder(std::move(rules));

        auto* clipped = new FilledPane(card, {100, 90, 180, 160}, kColours.at("clipped"));
        clipped->SetPrintClipMode(0);
    }

    std::unique_ptr<CWindow> window;
    CPane* root = nullptr;
};

// Bounds of the pixels of a colour's kind: dark pixels for black, otherwise saturated pixels
// of about its hue.
QRect paneBounds(const QImage& image, ColourValue colour)
{
    return test::colourBounds(image, colour, test::ColourMatch{90, 120, 100, 12});
}

TEST(PaneRender, AWindowOfPanesAndItsPrintedPageAgreeInGeometry)
{
    test::ensureApplication();
    drawingState() = DrawingState{};
    setCurrentCommandTarget(nullptr);
    const QString outDir = QStringLiteral(PELRANO_TEST_OUTPUT_DIR);
    ASSERT_TRUE(QDir().mkpath(outDir));
    CBureaucrat application(nullptr);
    Scene scene(&application);

    // On screen: Qt paints the canvas, which draws the panes into its backing image first.
    scene.window->Show();
    const QImage screen = scene.window->canvasWidget().grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(screen.size(), QSize(kWindowWidth, kWindowHeight));
    ASSERT_TRUE(screen.save(outDir + QStringLiteral("/pane_scene_window.png")));

    // On paper: the panel prints its page into a PDF at 144 dots per inch with a drawing
    // scale of 2, so the 300 x 200 point page comes out at 300 x 200 pixels at 72 dpi.
    const QString pdfPath = outDir + QStringLiteral("/pane_scene.pdf");
    test::printPaneToPdf(*scene.root, *scene.window, QSize(kWindowWidth, kWindowHeight), pdfPath);
    const QString pngBase = outDir + QStringLiteral("/pane_scene_pdf");
    const QImage paper = test::rasterisePdfPage(pdfPath, pngBase);
    ASSERT_EQ(paper.size(), QSize(kWindowWidth, kWindowHeight));

    test::expectSameBounds(screen, paper, kColours, paneBounds);
    // The geometry itself, on screen.
    EXPECT_EQ(paneBounds(screen, kColours.at("header")), QRect(0, 0, kWindowWidth, 30));
    EXPECT_EQ(paneBounds(screen, kColours.at("list")), QRect(20, 50, 90, 120));
    EXPECT_EQ(paneBounds(screen, kColours.at("clipped")), QRect(240, 140, 40, 40)) << "cut by the card";
    EXPECT_EQ(paneBounds(screen, kColours.at("rounded")), QRect(133, 43, 154, 144)) << "the card's border";

    // The window grows: the panel and header stretch, the list grows downwards, the card
    // stays where it is.
    scene.window->SetSize(kWindowWidth + 40, kWindowHeight + 20);
    const QImage grown = scene.window->canvasWidget().grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(grown.save(outDir + QStringLiteral("/pane_scene_window_grown.png")));
    EXPECT_EQ(paneBounds(grown, kColours.at("header")), QRect(0, 0, kWindowWidth + 40, 30));
    EXPECT_EQ(paneBounds(grown, kColours.at("list")), QRect(20, 50, 90, 140));
    EXPECT_EQ(paneBounds(grown, kColours.at("card")), paneBounds(screen, kColours.at("card")));
    drawingState() = DrawingState{};
    setCurrentCommandTarget(nullptr);
}

} // namespace
} // namespace pelrano
