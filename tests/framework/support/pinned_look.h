#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QScreen>
#include <QString>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "tests/framework/qt_test_application.h"

namespace pelrano::test {

// Renders that do not depend on the machine: the Fusion style with its own palette, one
// application font, and the offscreen screen's 96 dots per inch (checked, not assumed).
inline void pinLook()
{
    ensureApplication();
    if (QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    QWidget probe;
    ASSERT_EQ(probe.logicalDpiX(), 96) << "renders are checked at 96 dots per inch";
}

// Saves a render next to the test's output, for looking at when a check fails.
inline void saveRender(const QImage& image, const QString& name)
{
    const QString dir = QStringLiteral(PELRANO_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

// The composed window (canvas and its child widgets) as Qt shows it.
inline QImage grabWindow(QWidget& canvas)
{
    return canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The canvas as the screen shows it: what its top-level window's backing store holds after the
// events pending now, its Qt widgets composed as they are painted there (a render of the widget
// alone, as grabWindow makes, may differ).
inline QImage grabShown(QWidget& canvas)
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QWidget& top = *canvas.window();
    const QPoint offset = canvas.mapTo(&top, QPoint(0, 0));
    const QImage whole =
        top.screen()->grabWindow(top.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    return whole.copy(QRect(offset, canvas.size()));
}

// The brightest channel of any pixel of the image, and where it is: 255 where white shows
// undimmed, 191 for white dimmed.
inline std::pair<int, QPoint> brightestPixel(const QImage& image)
{
    std::pair<int, QPoint> found{-1, {}};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const int value = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
            if (value > found.first)
                found = {value, {x, y}};
        }
    return found;
}

} // namespace pelrano::test
