#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextEdit>

#include "framework/drawing/drawing_text.h"
#include "framework/text/rich_text_format.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

class RichTextFormat : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        drawingState() = DrawingState{};
        m_edit = std::make_unique<QTextEdit>();
        m_edit->setPlainText(QStringLiteral("alpha beta gamma"));
    }

    void select(int start, int end)
    {
        QTextCursor cursor(m_edit->document());
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        m_edit->setTextCursor(cursor);
    }

    QTextCharFormat formatAt(int position)
    {
        QTextCursor cursor(m_edit->document());
        cursor.setPosition(position);
        return cursor.charFormat();
    }

    std::unique_ptr<QTextEdit> m_edit;
};

TEST_F(RichTextFormat, SetsAndReadsBackEveryField)
{
    select(6, 10); // "beta"
    const TextStyleRecord record{4, kStyleBold | kStyleUnderline, 18, makeRGB(200, 0, 0)};
    setRichTextFormat(kRichFont | kRichStyle | kRichSize | kRichColour, record, *m_edit, false);

    std::uint32_t mask = kRichFont | kRichStyle | kRichSize | kRichColour;
    TextStyleRecord read;
    getRichTextFormat(mask, read, *m_edit);
    EXPECT_EQ(mask, kRichFont | kRichStyle | kRichSize | kRichColour);
    EXPECT_EQ(read.fontNumber, 4);
    EXPECT_EQ(read.style, kStyleBold | kStyleUnderline);
    EXPECT_EQ(read.size, 18);
    EXPECT_EQ(read.colour, makeRGB(200, 0, 0));
    EXPECT_FALSE(formatAt(3).fontUnderline()); // "alpha" is untouched
    EXPECT_EQ(formatAt(8).font().pixelSize(), 18);

    // A face the font list does not hold after number 3 gives -1.
    setRichTextFormat(kRichFont, {1, 0, 0, 0}, *m_edit, false);
    mask = kRichFont;
    getRichTextFormat(mask, read, *m_edit);
    EXPECT_EQ(mask, kRichFont);
    EXPECT_EQ(read.fontNumber, -1);
}

TEST_F(RichTextFormat, MixedSelectionsAreNotReported)
{
    select(0, 5);
    setRichTextFormat(kRichSize | kRichColour, {0, 0, 20, makeRGB(0, 0, 255)}, *m_edit, false);
    select(0, 10); // half sized 20 in blue, half plain
    std::uint32_t mask = kRichSize | kRichColour | kRichStyle;
    TextStyleRecord read;
    read.size = 77;
    getRichTextFormat(mask, read, *m_edit);
    EXPECT_EQ(mask, kRichStyle);
    EXPECT_EQ(read.size, 77);
}

TEST_F(RichTextFormat, StylesTurnOverRelativeToTheSelection)
{
    select(0, 5);
    setRichTextFormat(kRichStyle, {0, kStyleItalic, 0, 0}, *m_edit, false);
    EXPECT_TRUE(formatAt(3).fontItalic());
    // Italic throughout: asking for italic again clears it; bold was absent and is set.
    setRichTextFormat(kRichStyle, {0, kStyleItalic | kStyleBold, 0, 0}, *m_edit, false);
    EXPECT_FALSE(formatAt(3).fontItalic());
    EXPECT_EQ(formatAt(3).fontWeight(), QFont::Bold);
    // Over a selection only partly bold, bold is set on all of it.
    select(0, 10);
    setRichTextFormat(kRichStyle, {0, kStyleBold, 0, 0}, *m_edit, false);
    EXPECT_EQ(formatAt(8).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt(3).fontWeight(), QFont::Bold);
    // Style 0 clears every style.
    setRichTextFormat(kRichStyle, {0, 0, 0, 0}, *m_edit, false);
    EXPECT_EQ(formatAt(8).fontWeight(), QFont::Normal);

    // The default format reaches all the text and what is typed next.
    select(2, 2);
    setRichTextFormat(kRichSize, {0, 0, 15, 0}, *m_edit, true);
    EXPECT_EQ(formatAt(15).font().pixelSize(), 15);
    EXPECT_EQ(m_edit->currentCharFormat().font().pixelSize(), 15);
}

} // namespace
} // namespace pelrano
