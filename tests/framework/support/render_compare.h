#pragma once

#include <functional>
#include <map>
#include <string>

#include <QImage>
#include <QRect>
#include <QString>

#include "framework/drawing_state.h"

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

} // namespace pelrano::test
