#include "framework/text/rich_text_format.h"

#include <optional>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "framework/drawing/drawing_text.h"

namespace pelrano {

namespace {

// A character property that is reported only while every character of the selection agrees.
template <typename T> class Common {
public:
    void see(const T& value)
    {
        if (!m_seen) {
            m_value = value;
            m_seen = true;
        } else if (m_value && *m_value != value) {
            m_value.reset();
        }
    }
    const std::optional<T>& value() const { return m_value; }

private:
    bool m_seen = false;
    std::optional<T> m_value;
};

struct SelectionFormat {
    Common<QString> face;
    Common<int> pixelSize;
    Common<bool> bold;
    Common<bool> italic;
    Common<bool> underline;
    Common<QRgb> colour;

    void see(const QTextCharFormat& format, const QFont& documentFont)
    {
        const QFont font = format.font().resolve(documentFont);
        const QStringList families = format.fontFamilies().toStringList();
        face.see(families.isEmpty() ? documentFont.family() : families.front());
        pixelSize.see(font.pixelSize() > 0 ? font.pixelSize()
                                           : static_cast<int>(font.pointSizeF() * 96 / 72 + 0.5));
        bold.see(font.weight() >= QFont::DemiBold);
        italic.see(font.italic());
        underline.see(font.underline());
        colour.see(format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color().rgb()
                                                                    : QColor(Qt::black).rgb());
    }
};

SelectionFormat selectionFormat(const QTextEdit& control)
{
    SelectionFormat common;
    const QTextCursor cursor = control.textCursor();
    const QFont documentFont = control.document()->defaultFont();
    if (!cursor.hasSelection()) {
        common.see(cursor.charFormat(), documentFont);
        return common;
    }
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    for (QTextBlock block = control.document()->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() < end && fragment.position() + fragment.length() > start)
                common.see(fragment.charFormat(), documentFont);
        }
    }
    return common;
}

} // namespace

void getRichTextFormat(std::uint32_t& mask, TextStyleRecord& out, const QTextEdit& control)
{
    const SelectionFormat format = selectionFormat(control);
    if (mask & kRichFont) {
        if (format.face.value())
            out.fontNumber = static_cast<std::int16_t>(fontNumberOfName(format.face.value()->toStdString()));
        else
            mask &= ~kRichFont;
    }
    if (mask & kRichStyle) {
        out.style = 0;
        if (format.bold.value().value_or(false))
            out.style |= kStyleBold;
        if (format.italic.value().value_or(false))
            out.style |= kStyleItalic;
        if (format.underline.value().value_or(false))
            out.style |= kStyleUnderline;
    }
    if (mask & kRichColour) {
        if (const auto colour = format.colour.value())
            out.colour =
                makeRGB(static_cast<std::uint8_t>(qRed(*colour)), static_cast<std::uint8_t>(qGreen(*colour)),
                        static_cast<std::uint8_t>(qBlue(*colour)));
        else
            mask &= ~kRichColour;
    }
    if (mask & kRichSize) {
        if (const auto size = format.pixelSize.value())
            out.size = static_cast<std::int16_t>(*size);
        else
            mask &= ~kRichSize;
    }
}

void setRichTextFormat(std::uint32_t mask, const TextStyleRecord& record, QTextEdit& control, bool toDefault)
{
    installFontSubstitutions();
    QTextCharFormat change;
    if (mask & kRichFont)
        change.setFontFamilies(QStringList{QString::fromStdString(fontNameOfNumber(record.fontNumber))});
    if (mask & kRichStyle) {
        if (record.style == 0) {
            change.setFontWeight(QFont::Normal);
            change.setFontItalic(false);
            change.setFontUnderline(false);
        } else {
            const SelectionFormat current = selectionFormat(control);
            if (record.style & kStyleBold)
                change.setFontWeight(current.bold.value().value_or(false) ? QFont::Normal : QFont::Bold);
            if (record.style & kStyleItalic)
                change.setFontItalic(!current.italic.value().value_or(false));
            if (record.style & kStyleUnderline)
                change.setFontUnderline(!current.underline.value().value_or(false));
        }
    }
    if (mask & kRichColour)
        change.setForeground(toQColor(record.colour));
    if (mask & kRichSize)
        change.setProperty(QTextFormat::FontPixelSize, std::max<int>(record.size, 1));
    if (toDefault) {
        QTextCursor all(control.document());
        all.select(QTextCursor::Document);
        all.mergeCharFormat(change);
    } else {
        control.textCursor().mergeCharFormat(change);
    }
    control.mergeCurrentCharFormat(change);
}

} // namespace pelrano
