/*
 * Turns windows, panes and PDF files into images and text, and measures coloured areas so that a
 * test can hold the screen against paper. For paper, printPaneToPdf writes the page,
 * rasterisePdfPage makes an image of it, and expectSameBounds compares that with the window's
 * picture through a finder the caller passes in. Both finders here grow a rectangle by one 1 x 1
 * square per matching pixel, so no match leaves it empty. Printing works through the shared
 * drawing scale and print target, which are reset before printPaneToPdf returns.
 */
#include "framework/support/render_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QWidget>

#include "framework/drawing/drawing_context.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/views/view_dump.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/c_window.h"
#include "framework/windows/window_canvas.h"

namespace pelrano::test {

QRect colourBounds(const QImage& image, ColourValue colour, const ColourMatch& match)
{
    const QColor want = toQColor(colour);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            bool matches = false;
            // A colour without saturation has no hue to compare, so darkness alone decides and its
            // own grey level plays no part.
            if (want.hsvSaturation() == 0) {
                matches = c.value() < match.darkBelow;
            } else {
                // Hue is a circle, so the shorter way round counts: 355 and 5 are 350 apart
                // directly but 360 - 350 = 10 the other way, which is within a tolerance of 20.
                const int hueDistance = std::abs(c.hsvHue() - want.hsvHue());
                matches = c.hsvSaturation() > match.minSaturation && c.value() > match.minValue &&
                          std::min(hueDistance, 360 - hueDistance) < match.hueTolerance;
            }
            if (matches)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

QImage rasterisePdfPage(const QString& pdfPath, const QString& pngBase)
{
    // Without this, a picture left by an earlier run could be loaded as if it were the new page.
    QFile::remove(pngBase + QStringLiteral(".png"));
    QProcess pdftoppm;
    pdftoppm.start(QStringLiteral("pdftoppm"),
                   {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                    QStringLiteral("-singlefile"), QStringLiteral("-aa"), QStringLiteral("no"),
                    QStringLiteral("-aaVector"), QStringLiteral("no"), pdfPath, pngBase});
    // The wait also fails when the tool cannot be started at all, not only when it takes over a
    // minute.
    if (!pdftoppm.waitForFinished(60000) || pdftoppm.exitCode() != 0) {
        ADD_FAILURE() << "pdftoppm failed: " << pdftoppm.readAllStandardError().toStdString();
        return {};
    }
    return QImage(pngBase + QStringLiteral(".png"));
}

void expectSameBounds(const QImage& screen, const QImage& paper,
                      const std::map<std::string, ColourValue>& colours,
                      const std::function<QRect(const QImage&, ColourValue)>& boundsOf, int tolerance)
{
    for (const auto& [name, colour] : colours) {
        SCOPED_TRACE(name);
        const QRect a = boundsOf(screen, colour);
        const QRect b = boundsOf(paper, colour);
        // An ASSERT leaves this function only: at the first colour missing on either side the
        // remaining colours go unchecked, while the calling test runs on.
        ASSERT_FALSE(a.isEmpty());
        ASSERT_FALSE(b.isEmpty());
        EXPECT_NEAR(a.left(), b.left(), tolerance);
        EXPECT_NEAR(a.top(), b.top(), tolerance);
        EXPECT_NEAR(a.right(), b.right(), tolerance);
        EXPECT_NEAR(a.bottom(), b.bottom(), tolerance);
    }
}

QRect inkBounds(const QImage& image, const QRect& within, QRgb background, int tolerance)
{
    QRect box;
    // Clipping keeps pixel() inside the image; if the two do not overlap, the loops run zero
    // times.
    const QRect area = within & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            // One channel is enough. With a tolerance of 48 on white, 207 is still background and
            // 206 is ink.
            if (std::abs(qRed(c) - qRed(background)) > tolerance ||
                std::abs(qGreen(c) - qGreen(background)) > tolerance ||
                std::abs(qBlue(c) - qBlue(background)) > tolerance)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

namespace {

QString outputFile(const QString& folder, const QString& name)
{
    EXPECT_TRUE(QDir().mkpath(folder));
    return folder + QLatin1Char('/') + name;
}

} // namespace

QImage saveWindowPicture(CWindow& window, const QString& folder, const QString& name)
{
    const QImage image = window.canvasWidget().grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(image.save(outputFile(folder, name + QStringLiteral(".png"))));
    return image;
}

std::string saveViewTree(const CView& root, const QString& folder, const QString& name)
{
    const std::string dump = dumpViewTree(root);
    QFile file(outputFile(folder, name + QStringLiteral(".txt")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(dump.data(), static_cast<qint64>(dump.size()));
    return dump;
}

void printPaneToPdf(CPane& root, CWindow& window, const QSize& size, const QString& pdfPath)
{
    QPdfWriter writer(pdfPath);
    // A point is 1/72 inch, so 144 dots per inch give two dots per point; the scale of 2 below
    // then makes one pane unit one point.
    writer.setResolution(144);
    writer.setPageSize(QPageSize(QSizeF(size), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    DrawingContext dc(writer);
    drawingState().scale = {2.0f, 2.0f};
    // The target points at the local `dc`, so it has to be cleared again before this function
    // returns.
    setPrintTarget(&dc, &window);
    root.StartPrinting(1, 1);
    CPrinter printer(newPrintRecord());
    // The height goes in before the width, and both must fit 16 bits.
    printRecordOf(printer.GetPrintRecord())->pageRect = {0, 0, static_cast<std::int16_t>(size.height()),
                                                         static_cast<std::int16_t>(size.width())};
    root.BeforePrinting(printer, size.width(), size.height());
    root.PrintPage(1, size.width(), size.height(), printer);
    root.FinishPrinting();
    setPrintTarget(nullptr, nullptr);
    drawingState().scale = {};
}

std::string pdfText(const QString& pdfPath)
{
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdfPath, QStringLiteral("-")});
    EXPECT_TRUE(pdftotext.waitForFinished(30000));
    EXPECT_EQ(pdftotext.exitCode(), 0) << pdftotext.readAllStandardError().toStdString();
    // Fonts may draw "fi" or "fl" as one ligature glyph, which pdftotext gives as its own
    // character; the letters are what the tests compare.
    QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    const std::pair<char16_t, const char*> ligatures[] = {
        {u'\uFB00', "ff"}, {u'\uFB01', "fi"}, {u'\uFB02', "fl"}, {u'\uFB03', "ffi"}, {u'\uFB04', "ffl"}};
    for (const auto& [glyph, letters] : ligatures)
        text.replace(QChar(glyph), QLatin1String(letters));
    return text.toStdString();
}

} // namespace pelrano::test
