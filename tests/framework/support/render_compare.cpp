#include "framework/support/render_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QColor>
#include <QFile>
#include <QProcess>

namespace pelrano::test {

QRect colourBounds(const QImage& image, ColourValue colour, const ColourMatch& match)
{
    const QColor want = toQColor(colour);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            bool matches = false;
            if (want.hsvSaturation() == 0) {
                matches = c.value() < match.darkBelow;
            } else {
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
    QFile::remove(pngBase + QStringLiteral(".png"));
    QProcess pdftoppm;
    pdftoppm.start(QStringLiteral("pdftoppm"),
                   {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                    QStringLiteral("-singlefile"), QStringLiteral("-aa"), QStringLiteral("no"),
                    QStringLiteral("-aaVector"), QStringLiteral("no"), pdfPath, pngBase});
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
        ASSERT_FALSE(a.isEmpty());
        ASSERT_FALSE(b.isEmpty());
        EXPECT_NEAR(a.left(), b.left(), tolerance);
        EXPECT_NEAR(a.top(), b.top(), tolerance);
        EXPECT_NEAR(a.right(), b.right(), tolerance);
        EXPECT_NEAR(a.bottom(), b.bottom(), tolerance);
    }
}

} // namespace pelrano::test
