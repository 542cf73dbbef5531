/*
 * Converts font records to Qt fonts, using one mapping of face names both for that conversion and
 * for Qt's substitution list, so either route reaches the same family.
 */
#include "framework/drawing/font_record.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>

namespace pelrano {

QString installedFamily(const std::string& faceName)
{
    // The match is exact and case-sensitive; "arial" is passed on unchanged.
    if (faceName == "Arial")
        return QStringLiteral("Liberation Sans");
    if (faceName == "Times New Roman")
        return QStringLiteral("Liberation Serif");
    if (faceName == "Courier New" || faceName == "Courier")
        return QStringLiteral("Liberation Mono");
    return QString::fromLatin1(faceName.data(), static_cast<qsizetype>(faceName.size()));
}

void installFontSubstitutions()
{
    // The static initialiser runs once, even with several threads, so repeated calls add no
    // further substitutions.
    static const bool installed = [] {
        for (const char* face : {"Arial", "Times New Roman", "Courier New", "Courier"})
            QFont::insertSubstitution(QString::fromLatin1(face), installedFamily(face));
        return true;
    }();
    (void)installed;
}

QFont toQFont(const FontRecord& record)
{
    QFont font(installedFamily(record.faceName));
    font.setHintingPreference(QFont::PreferNoHinting);
    int pixels = kDefaultFontPixels;
    if (record.height < 0) {
        pixels = record.height == INT32_MIN ? INT32_MAX : -record.height;
    } else if (record.height > 0) {
        // A cell height: find the em size whose ascent plus descent is that height.
        QFont probe = font;
        // Measuring at 100 pixels gives the ratio of cell to em: if the cell is 112, a height of
        // 28 becomes 25 pixels.
        probe.setPixelSize(100);
        const QFontMetricsF metrics(probe);
        const double cell = metrics.ascent() + metrics.descent();
        pixels = cell > 0 ? static_cast<int>(std::lround(record.height * 100.0 / cell)) : record.height;
    }
    // Qt refuses pixel sizes below 1; very large ones are bounded to what a page can show.
    font.setPixelSize(std::clamp(pixels, 1, 32767));
    // Qt takes weights from 1 to 1000, so zero and negative values become normal and larger ones
    // are capped.
    const int weight = record.weight <= 0 ? 400 : std::min(record.weight, 1000);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(record.italic);
    font.setUnderline(record.underline);
    font.setStrikeOut(record.strikeOut);
    return font;
}

} // namespace pelrano
