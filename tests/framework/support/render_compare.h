#pragma once

#include <functional>
#include <map>
#include <string>

#include <QImage>
#include <QRect>
#include <QString>

#include "framework/drawing/drawing_state.h"

namespace pelrano {
class CPane;
class CView;
class CWindow;
} // namespace pelrano

namespace pelrano::test {

// How close a pixel must be to a colour to count as that colour: for black, darker than
// `darkBelow`; otherwise saturation above `minSaturation`, value above `minValue` and hue within
// `hueTolerance` degrees (so a pattern blended with white on paper still counts).
struct ColourMatch {
    int darkBelow = 128;
    int minSaturation = 80;
    int minValue = 0;
    int hueTolerance = 20;
};

// Bounds of the pixels of `image` that match `colour`.
QRect colourBounds(const QImage& image, ColourValue colour, const ColourMatch& match);

// Turns the first page of a PDF into `<pngBase>.png` at 72 dpi without anti-aliasing (through
// pdftoppm) and loads it. A failure of the tool is a test failure and gives a null image.
QImage rasterisePdfPage(const QString& pdfPath, const QString& pngBase);

// For every named colour: the bounds of its pixels on screen and on paper are both non-empty
// and agree within `tolerance` pixels on every side. `boundsOf` finds a colour's pixels.
void expectSameBounds(const QImage& screen, const QImage& paper,
                      const std::map<std::string, ColourValue>& colours,
                      const std::function<QRect(const QImage&, ColourValue)>& boundsOf, int tolerance = 2);

// Bounds of the pixels of `image` inside `within` that differ from `background` by more than
// `tolerance` in any channel (the ink of text, frames and buttons on a plain face).
QRect inkBounds(const QImage& image, const QRect& within, QRgb background, int tolerance = 48);

// The window's interior as the screen shows it (panes and edit controls), saved as
// `<folder>/<name>.png`.
QImage saveWindowPicture(CWindow& window, const QString& folder, const QString& name);

// The view tree of `root` (view_dump.h), saved as `<folder>/<name>.txt`.
std::string saveViewTree(const CView& root, const QString& folder, const QString& name);

#ifdef PELRANO_TEST_OUTPUT_DIR
// The same in the output folder of the test program that includes this header.
inline QImage saveWindowPicture(CWindow& window, const QString& name)
{
    return saveWindowPicture(window, QStringLiteral(PELRANO_TEST_OUTPUT_DIR), name);
}

inline std::string saveViewTree(const CView& root, const QString& name)
{
    return saveViewTree(root, QStringLiteral(PELRANO_TEST_OUTPUT_DIR), name);
}
#endif

// Prints `root` of `window` as one page of `size` points into a PDF file at 144 dots per inch
// with a drawing scale of 2 (so the page rasterised at 72 dpi matches the screen pixel for
// pixel).
void printPaneToPdf(CPane& root, CWindow& window, const QSize& size, const QString& pdfPath);

// The text of a PDF file as pdftotext reads it; a failure of the tool is a test failure.
std::string pdfText(const QString& pdfPath);

} // namespace pelrano::test
