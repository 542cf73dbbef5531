#include "framework/support/render_compare.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

namespace pelrano::test {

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
