/*
 * Drives a styled text pane through numbered commands, typing, undo and redo, then reads back what
 * its characters look like. Test bodies build a pane with makeStyled, set a selection or caret,
 * send a command, and compare the result as a string of face digits or as single fonts. Character
 * looks are read from the Qt document itself, while pane-wide values come from the pane's getters
 * and its native child's font. Within a test the steps build on one another, so each expected
 * string depends on the commands and undos before it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "core/text/ustring.h"
#include "framework/drawing/drawing_text.h"
#include "framework/support/edit_text_fixture.h"
#include "framework/text/c_style_text.h"

namespace pelrano {
namespace {

using Range = std::pair<std::int32_t, std::int32_t>;

// Command numbers handed to ExecuteCommand. The alignment command doubles as the value
// GetAlignment returns once it has run.
constexpr std::int32_t kBold = 31;
constexpr std::int32_t kItalic = 32;
constexpr std::int32_t kUnderline = 33;
constexpr std::int32_t kPlainFace = 30;
constexpr std::int32_t kCentre = 42;

class StyleTextTest : public test::EditTextTest {
protected:
    // A styled pane with a 14-pixel font, holding the text.
    CStyleText& makeStyled(const std::u16string& initial = {})
    {
        auto* pane = new CStyleText(window, window, 300, 120, 10, 10, SizingMode::fixed, SizingMode::fixed,
                                    -1, false, true, false);
        EXPECT_TRUE(pane->BecomeTarget(true));
        pane->SetFontSize(14);
        // An empty argument skips SetTextString altogether, so the pane is returned as it stands
        // before any text is set; the typing test starts from that state.
        if (!initial.empty())
            pane->SetTextString(UString(initial.c_str()));
        return *pane;
    }
    // The font the character at index shows: its own format over the pane's font.
    static QFont fontAt(CStyleText& pane, std::int32_t index)
    {
        QTextCursor cursor(pane.TextEdit()->document());
        // QTextCursor::charFormat describes the character before the cursor, so reading character
        // 0 needs position 1.
        cursor.setPosition(index + 1);
        // The character's format holds only what was set on it; resolve takes the rest, such as an
        // untouched pixel size, from the document's default font.
        return cursor.charFormat().font().resolve(pane.TextEdit()->document()->defaultFont());
    }
    // Each character's face as a digit: its style bits (1 bold, 2 italic, 4 underline).
    static std::string faces(CStyleText& pane)
    {
        std::string out;
        for (std::int32_t i = 0; i < pane.GetLength(); ++i) {
            const QFont font = fontAt(pane, i);
            // The three bits add up to at most 7, so a character always gives one digit: bold and
            // italic together are 1 + 2 = '3'.
            out.push_back(static_cast<char>('0' + (font.bold() ? kStyleBold : 0) +
                                            (font.italic() ? kStyleItalic : 0) +
                                            (font.underline() ? kStyleUnderline : 0)));
        }
        return out;
    }
    // The range is half open: 6 to 10 covers characters 6, 7, 8 and 9, and equal ends place a
    // caret.
    void select(CStyleText& pane, std::int32_t start, std::int32_t end)
    {
        pane.SetSelection(start, end, true);
        pane.SelectionChanged();
    }
};

TEST_F(StyleTextTest, StyleCommandsChangeOnlyTheSelectionAndUndoAndRedoThem)
{
    // The size command gets its number from the menu item's text, so the text has to be in place
    // before the command runs. 24 differs from the pane's 14, which lets the size check fail for
    // unchanged characters.
    menus->itemTexts[test::menuItemCommand(17, 3)] = "24";
    struct Case {
        const char* name;
        std::int32_t command;
        std::function<bool(const QFont&)> styled;
    };
    const Case cases[] = {
        {"bold", kBold, [](const QFont& f) { return f.bold(); }},
        {"italic", kItalic, [](const QFont& f) { return f.italic(); }},
        {"underline", kUnderline, [](const QFont& f) { return f.underline(); }},
        {"size item", test::menuItemCommand(17, 3), [](const QFont& f) { return f.pixelSize() == 24; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStyleText& pane = makeStyled(u"alpha beta gamma");
        // Selects "beta". Characters 6 and 9 are its first and last, 5 and 10 the spaces on either
        // side, so a range off by one at either end shows.
        select(pane, 6, 10);
        pane.ExecuteCommand(c.command);
        EXPECT_TRUE(c.styled(fontAt(pane, 6)));
        EXPECT_TRUE(c.styled(fontAt(pane, 9)));
        EXPECT_FALSE(c.styled(fontAt(pane, 5)));
        EXPECT_FALSE(c.styled(fontAt(pane, 10)));
        EXPECT_EQ(text(pane), u"alpha beta gamma");
        EXPECT_FALSE(c.styled(pane.NativeChild()->font())) << "the pane's own font stays";

        undo(pane);
        EXPECT_FALSE(c.styled(fontAt(pane, 6)));
        EXPECT_FALSE(c.styled(fontAt(pane, 9)));
        EXPECT_EQ(selection(pane), (Range{6, 10}));
        redo(pane);
        EXPECT_TRUE(c.styled(fontAt(pane, 6))) << "redo";
        EXPECT_FALSE(c.styled(fontAt(pane, 5)));
    }
}

TEST_F(StyleTextTest, UndoGivesEveryCharacterTheFaceItHad)
{
    CStyleText& pane = makeStyled(u"alpha beta");
    select(pane, 0, 5);
    pane.ExecuteCommand(kItalic);
    EXPECT_EQ(faces(pane), "2222200000");

    // Bold over a range half italic: undo must not touch the italic, nor make bold stay.
    select(pane, 3, 8);
    // Characters 3 and 4 are italic already and go from 2 to 3; 5 to 7 are plain and go from 0 to
    // 1.
    pane.ExecuteCommand(kBold);
    EXPECT_EQ(faces(pane), "2223311100");
    undo(pane);
    EXPECT_EQ(faces(pane), "2222200000");
    redo(pane);
    EXPECT_EQ(faces(pane), "2223311100") << "redo";

    // Bold again over a range partly bold sets it throughout; undo brings back the mixture.
    select(pane, 0, 10);
    pane.ExecuteCommand(kBold);
    EXPECT_EQ(faces(pane), "3333311111");
    undo(pane);
    EXPECT_EQ(faces(pane), "2223311100");

    // The same face again turns it off; plain clears every face.
    select(pane, 0, 5);
    // The first five read 22233, italic throughout, so the command removes italic and leaves the
    // bold of 3 and 4: 00011.
    pane.ExecuteCommand(kItalic);
    EXPECT_EQ(faces(pane), "0001111100");
    select(pane, 0, 10);
    pane.ExecuteCommand(kPlainFace);
    EXPECT_EQ(faces(pane), "0000000000");
    undo(pane);
    EXPECT_EQ(faces(pane), "0001111100");
}

TEST_F(StyleTextTest, TypedTextTakesTheStyleChosenAtTheCaret)
{
    CStyleText& pane = makeStyled(u"ab");
    select(pane, 1, 1);
    pane.ExecuteCommand(kBold);
    // With only a caret, no existing character changes; the choice shows in the text typed next.
    EXPECT_EQ(faces(pane), "00");
    type(pane, QStringLiteral("XY"));
    EXPECT_EQ(text(pane), u"aXYb");
    EXPECT_EQ(faces(pane), "0110");

    // A fresh pane: bold chosen before the first key makes the pane's font bold, and the keys
    // typed then are bold too.
    CStyleText& fresh = makeStyled();
    fresh.ExecuteCommand(kBold);
    EXPECT_TRUE(fresh.NativeChild()->font().bold());
    type(fresh, QStringLiteral("hi"));
    EXPECT_EQ(faces(fresh), "11");
    TextStyleRecord read;
    fresh.GetStyle(15, read);
    EXPECT_EQ(read.style, kStyleBold);
}

TEST_F(StyleTextTest, ChangesAtTheStartWithNothingSelectedReachThePanesFont)
{
    CStyleText& pane = makeStyled(u"hello");
    const std::int16_t size = pane.GetFontSize();
    pane.SetSelection(0, 0, true);
    pane.ExecuteCommand(kBold);
    EXPECT_EQ(faces(pane), "11111");
    undo(pane);
    EXPECT_EQ(faces(pane), "00000");
    EXPECT_FALSE(pane.NativeChild()->font().bold());

    menus->itemTexts[test::menuItemCommand(17, 1)] = "30";
    // Puts the caret back at the start after the undo, since the size command reaches the whole
    // pane only from there.
    pane.SetSelection(0, 0, true);
    pane.ExecuteCommand(test::menuItemCommand(17, 1));
    EXPECT_EQ(pane.GetFontSize(), 30);
    EXPECT_EQ(fontAt(pane, 0).pixelSize(), 30);
    EXPECT_EQ(fontAt(pane, 4).pixelSize(), 30);
    undo(pane);
    EXPECT_EQ(pane.GetFontSize(), size);
    EXPECT_EQ(fontAt(pane, 0).pixelSize(), size);
    EXPECT_EQ(fontAt(pane, 4).pixelSize(), size);

    // Away from the start only the selection changes.
    menus->itemTexts[test::menuItemCommand(17, 2)] = "9";
    select(pane, 1, 2);
    pane.ExecuteCommand(test::menuItemCommand(17, 2));
    EXPECT_EQ(pane.GetFontSize(), size);
    EXPECT_EQ(fontAt(pane, 1).pixelSize(), 9);
    EXPECT_EQ(fontAt(pane, 0).pixelSize(), size);
}

TEST_F(StyleTextTest, AlignmentKeepsTextFontsAndStyles)
{
    CStyleText& pane = makeStyled(u"one two");
    pane.SetFontSize(17);
    select(pane, 4, 7);
    pane.ExecuteCommand(kBold);
    const QFont before = pane.NativeChild()->font();
    pane.ExecuteCommand(kCentre);
    EXPECT_EQ(pane.GetAlignment(), kCentre);
    // The mask drops any vertical alignment bits, leaving the horizontal part to compare.
    EXPECT_EQ(pane.TextEdit()->document()->defaultTextOption().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_EQ(text(pane), u"one two");
    EXPECT_EQ(faces(pane), "0000111");
    EXPECT_EQ(pane.NativeChild()->font(), before);
    // One undo takes back the alignment alone; the bold set before it stays.
    undo(pane);
    EXPECT_EQ(pane.GetAlignment(), 41);
    EXPECT_EQ(faces(pane), "0000111");
}

TEST_F(StyleTextTest, ReadsTheStyleOfARunOrOfWhatASelectionHasInCommon)
{
    menus->itemTexts[test::menuItemCommand(17, 1)] = "22";
    CStyleText& pane = makeStyled(u"plain bold");
    const std::int16_t size = pane.GetFontSize();
    select(pane, 6, 10);
    pane.ExecuteCommand(kBold);
    pane.ExecuteCommand(kUnderline);
    pane.ExecuteCommand(test::menuItemCommand(17, 1));
    // The fourth change to the same selection; all four must add up on "bold" without one
    // replacing another.
    pane.SetFontNumber(5);

    TextStyleRecord read;
    pane.GetStyleAt(7, read);
    EXPECT_EQ(read.style, kStyleBold | kStyleUnderline);
    EXPECT_EQ(read.size, 22);
    EXPECT_EQ(read.fontNumber, 5);
    EXPECT_EQ(selection(pane), (Range{6, 10})) << "the selection is kept";

    pane.GetStyleAt(2, read);
    EXPECT_EQ(read.style, 0);
    EXPECT_EQ(read.size, size);

    // Over both runs: no style in common, and the differing size gives the pane's.
    select(pane, 3, 8);
    // Characters 3 to 5 are plain and 6 to 7 bold and underlined, so no style bit is shared.
    pane.GetStyle(15, read);
    EXPECT_EQ(read.style, 0);
    EXPECT_EQ(read.size, size);
}

TEST_F(StyleTextTest, TextIsTakenAsPlainTextAndSettingItDropsTheStyles)
{
    CStyleText& pane = makeStyled(u"<b>bold?</b> &amp;");
    EXPECT_EQ(text(pane), u"<b>bold?</b> &amp;");
    // All 18 characters of the source are kept; read as markup, the tags and the entity would have
    // shrunk to fewer.
    EXPECT_EQ(faces(pane), std::string(18, '0'));

    select(pane, 0, 3);
    pane.ExecuteCommand(kItalic);
    pane.SetTextString(UString(u"new"));
    EXPECT_EQ(faces(pane), "000");

    auto* mime = new QMimeData;
    // The clipboard offers both forms, so a paste that took the HTML would give an italic x, and
    // the last digit would be 2.
    mime->setHtml(QStringLiteral("<i>x</i>"));
    mime->setText(QStringLiteral("x"));
    // The clipboard takes ownership of the mime data, so the test does not delete it.
    QGuiApplication::clipboard()->setMimeData(mime);
    pane.SetSelection(3, 3, true);
    key(pane, Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
    EXPECT_EQ(text(pane), u"newx");
    EXPECT_EQ(faces(pane), "0000");
}

TEST_F(StyleTextTest, IsAStyledEditTextWithoutFixedLinesOrWholeLines)
{
    CStyleText& pane = makeStyled(u"x");
    EXPECT_NE(pane.IsA(CEditText::classId()), nullptr);
    EXPECT_EQ(pane.IsA(CStyleText::classId()), &pane);
    EXPECT_EQ(pane.GetClassName(), kRichEditClassName);
    EXPECT_NE(pane.TextEdit(), nullptr);
    EXPECT_FALSE(pane.GetWholeLines());
    std::int16_t h = 0;
    std::int16_t v = 0;
    // Both values start at 0, so reading 1 shows that the call wrote them.
    pane.GetUnitSize(h, v);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(v, 1);
    pane.ExecuteCommand(52);
    EXPECT_EQ(pane.GetSpacing(), 50) << "single spacing only";
}

} // namespace
} // namespace pelrano
