/*
 * Drives edit panes the way a user does, with key events, input-method commits and menu commands,
 * and then compares text, selection, clipboard and drawn pixels. The fixture supplies the window,
 * and its application and director record the commands and keys that reach them, which shows
 * whether a pane handled something or passed it up. The first group of tests repeats each check on
 * five kinds of pane; the rest use plain or styled panes made for one purpose. Undo is central
 * throughout: a run of typing counts as one change, so many tests type several keys and expect a
 * single undo to take them all back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>

#include "core/errors/c_exception.h"
#include "core/text/ustring.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/c_number_text.h"
#include "framework/drawing/drawing_text.h"
#include "framework/support/edit_text_fixture.h"
#include "framework/text/c_edit_text.h"
#include "framework/text/c_style_text.h"
#include "framework/views/c_text_environs.h"
#include "framework/windows/menu_link.h"

namespace pelrano {
namespace {

using test::EditTextTest;
using Range = std::pair<std::int32_t, std::int32_t>;

// Every kind of text pane the windows and dialogs are built of, each the command target of the
// test's document window in turn. Their texts are digits, which a number field takes too.
class TextPaneKindsTest : public EditTextTest {
protected:
    // make builds the pane only when it is called, so listing the kinds creates no widgets. The
    // caller has to delete the result.
    struct Kind {
        const char* name;
        std::function<CEditText*(CWindow*)> make;
    };
    static std::vector<Kind> kinds()
    {
        return {
            {"edit text, one line",
             [](CWindow* w) -> CEditText* {
                 return new CEditText(w, w, 200, 24, 10, 10, SizingMode::fixed, SizingMode::fixed, -1, false,
                                      false, true);
             }},
            {"edit text, several lines",
             [](CWindow* w) -> CEditText* {
                 return new CEditText(w, w, 200, 80, 10, 10, SizingMode::fixed, SizingMode::fixed, -1, false,
                                      true, false);
             }},
            {"styled text",
             [](CWindow* w) -> CEditText* {
                 return new CStyleText(w, w, 200, 80, 10, 10, SizingMode::fixed, SizingMode::fixed, -1, false,
                                       true, false);
             }},
            {"dialog field",
             [](CWindow* w) -> CEditText* {
                 return new CDialogTextFix(w, w, 200, 24, 10, 10, SizingMode::fixed, SizingMode::fixed, false,
                                           false, true);
             }},
            {"integer field",
             [](CWindow* w) -> CEditText* {
                 return new CIntegerText(w, w, 200, 24, 10, 10, SizingMode::fixed, SizingMode::fixed, -1,
                                         false, false, false, 0, 1000000, 0, false);
             }},
        };
    }
    // The pane holds the text with the selection, and no typing run is open.
    static void holding(CEditText& pane, const char16_t* initial, std::int32_t start, std::int32_t end)
    {
        // The text has to be set first, because SetSelection clamps its range to the text the pane
        // holds at that moment.
        pane.SetTextString(UString(initial));
        pane.SetSelection(start, end, true);
        pane.SelectionChanged();
    }
    // Runs the check on a new pane of each kind, then takes the pane away.
    void forEachKind(const std::function<void(CEditText&)>& check)
    {
        for (const Kind& kind : kinds()) {
            SCOPED_TRACE(kind.name);
            CEditText* pane = kind.make(window);
            // A failed ASSERT here leaves only this helper, not the test that called it, and the
            // remaining kinds are not tried.
            ASSERT_TRUE(pane->BecomeTarget(true));
            check(*pane);
            pane->SetTextString(UString(u""));
            // The window takes over as command target before the pane is deleted, so the target
            // does not point to a destroyed pane when the next kind is made.
            ASSERT_TRUE(window->BecomeTarget(true));
            delete pane;
        }
    }
};

TEST_F(TextPaneKindsTest, DeleteRemovesTheCharacterAfterTheCaretOrTheSelectionAndUndoBringsItBack)
{
    // What Qt's keyboard gives the Delete key, and a record without text.
    for (const QString& keyText : {QStringLiteral("\x7f"), QString()}) {
        forEachKind([&](CEditText& pane) {
            // The caret at 2 stands before "3", so that character goes and the caret stays where
            // it was.
            holding(pane, u"123456", 2, 2);
            key(pane, Qt::Key_Delete, keyText);
            EXPECT_EQ(text(pane), u"12456");
            EXPECT_EQ(selection(pane), (Range{2, 2}));
            undo(pane);
            EXPECT_EQ(text(pane), u"123456");
            redo(pane);
            EXPECT_EQ(text(pane), u"12456");

            // The range 1 to 4 covers "234"; with a selection, Delete removes just that and not
            // the character after it.
            holding(pane, u"123456", 1, 4);
            key(pane, Qt::Key_Delete, keyText);
            EXPECT_EQ(text(pane), u"156");
            undo(pane);
            EXPECT_EQ(text(pane), u"123456");

            // Typing, then deleting forward, is one run that Undo takes back whole.
            holding(pane, u"123456", 3, 3);
            // Typing gives "1239456" with the caret at 4, then the two deletions take "4" and "5".
            // The single undo has to remove the "9" and bring back both digits.
            type(pane, QStringLiteral("9"));
            key(pane, Qt::Key_Delete, keyText);
            key(pane, Qt::Key_Delete, keyText);
            EXPECT_EQ(text(pane), u"12396");
            undo(pane);
            EXPECT_EQ(text(pane), u"123456");

            // At the end there is nothing to delete, and nothing for Undo to bring.
            holding(pane, u"12", 2, 2);
            key(pane, Qt::Key_Delete, keyText);
            EXPECT_EQ(text(pane), u"12");
        });
    }
}

// Committed input-method text whose characters end in the bytes of Backspace (U+4E08),
// Return (U+4E0D, U+010D), Tab (U+4E09) and Escape (U+011B) is text, never those keys.
TEST_F(TextPaneKindsTest, InputMethodTextIsInsertedWholeAndNeverReadAsAKey)
{
    const std::u16string commits[] = {u"丈", u"不", u"三", u"č", u"ě", u"丈不三čě"};
    forEachKind([&](CEditText& pane) {
        for (const std::u16string& committed : commits) {
            SCOPED_TRACE(QString::fromStdU16String(committed).toStdString());
            holding(pane, u"12", 2, 2);
            test::commitEditText(pane, QString::fromStdU16String(committed));
            EXPECT_EQ(text(pane), u"12" + committed);
            // Positions count UTF-16 units. Each of these characters is one unit, so the last
            // commit of six moves the caret from 2 to 8.
            EXPECT_EQ(selection(pane), (Range{2 + static_cast<std::int32_t>(committed.size()),
                                              2 + static_cast<std::int32_t>(committed.size())}));
            undo(pane);
            EXPECT_EQ(text(pane), u"12") << "one typing run";
        }
        // Had a low byte been taken for Escape or another key, the director could have received
        // it; an empty list after all the commits rules that out.
        EXPECT_TRUE(director->keys.empty()) << "no key went up the chain";
    });
}

TEST_F(TextPaneKindsTest, KeysThatTypeNoTextTypeNothing)
{
    const int silent[] = {Qt::Key_Insert, Qt::Key_Print, Qt::Key_Help, Qt::Key_Pause, Qt::Key_CapsLock};
    forEachKind([&](CEditText& pane) {
        holding(pane, u"12", 1, 1);
        for (const int code : silent)
            key(pane, code);
        EXPECT_EQ(text(pane), u"12");
        // The text alone would not show a run that was opened and left empty; such a run would
        // give Undo something to take back.
        EXPECT_EQ(pane.GetTypingTask(), nullptr) << "no typing run, nothing changed";
        type(pane, QStringLiteral("3"));
        EXPECT_EQ(text(pane), u"132") << "a key with text still types it";
    });
}

// Control+Z undoes and Control+Shift+Z or Control+Y redoes the pane's last change, with no
// Undo item in the menus; each does nothing when there is nothing of its kind to do.
TEST_F(TextPaneKindsTest, ControlZUndoesAndControlShiftZOrControlYRedoes)
{
    forEachKind([&](CEditText& pane) {
        // The application outlives each pane, so its list is emptied for every kind; otherwise the
        // count below would include the commands of the kind before.
        app->commands.clear();
        type(pane, QStringLiteral("12"));
        undo(pane);
        EXPECT_EQ(text(pane), u"");
        undo(pane);
        EXPECT_EQ(text(pane), u"") << "a second Control+Z does not redo";
        redo(pane);
        EXPECT_EQ(text(pane), u"12");
        redo(pane);
        EXPECT_EQ(text(pane), u"12");
        undo(pane);
        key(pane, Qt::Key_Y, QStringLiteral("\x19"), Qt::ControlModifier);
        EXPECT_EQ(text(pane), u"12");
        // Six shortcuts give four commands: the second undo and the second redo have nothing to do
        // and send none. Undo and redo both arrive as command 16.
        EXPECT_EQ(app->commands, (std::vector<std::int32_t>{16, 16, 16, 16}))
            << "through the application's Undo command";
        EXPECT_TRUE(director->keys.empty());
    });
}

TEST_F(EditTextTest, TypingIsOneRunThatUndoRestoresAndRedoContinues)
{
    CEditText& pane = *makePane();
    pane.SetTextString(UString(u"xy"));
    pane.SelectAll(true);
    // The first key replaces the selected "xy" and the next two add to it, so the run has to
    // remember the replaced text as well as its own.
    type(pane, QStringLiteral("abc"));
    EXPECT_EQ(text(pane), u"abc");
    undo(pane);
    EXPECT_EQ(text(pane), u"xy") << "the text the first key replaced is back";
    redo(pane);
    EXPECT_EQ(text(pane), u"abc") << "redo";
    // If this key opened a new run, the undo below would stop at "abc" instead of going back to
    // "xy".
    type(pane, QStringLiteral("d"));
    EXPECT_EQ(text(pane), u"abcd");
    undo(pane);
    EXPECT_EQ(text(pane), u"xy") << "the key after Redo continued the same run";
    EXPECT_EQ(app->commands, (std::vector<std::int32_t>{16, 16, 16}));
}

// Pixels of a highlight colour in a pane's widget as it draws now.
int highlightPixels(CEditText& pane)
{
    QWidget* widget = pane.NativeChild();
    const QImage picture = widget->grab().toImage();
    const QPalette palette = QGuiApplication::palette();
    const QRgb active = palette.color(QPalette::Active, QPalette::Highlight).rgb() & 0xFFFFFF;
    const QRgb inactive = palette.color(QPalette::Inactive, QPalette::Highlight).rgb() & 0xFFFFFF;
    int count = 0;
    for (int v = 0; v < picture.height(); ++v) {
        for (int h = 0; h < picture.width(); ++h) {
            const QRgb pixel = picture.pixel(h, v) & 0xFFFFFF;
            count += pixel == active || pixel == inactive ? 1 : 0;
        }
    }
    return count;
}

// Only the target shows its selection: a field that hands the typing on keeps its selection
// but draws it no more, and shows it again once it is the target again.
TEST_F(EditTextTest, OnlyTheTargetShowsItsSelection)
{
    for (const bool singleLine : {true, false}) {
        SCOPED_TRACE(singleLine ? "single line" : "multi-line");
        auto* first = new CEditText(window, window, 200, 24, 10, 10, SizingMode::fixed, SizingMode::fixed, -1,
                                    false, !singleLine, singleLine, kPlainEditClassName);
        auto* second = new CEditText(window, window, 200, 24, 10, 60, SizingMode::fixed, SizingMode::fixed,
                                     -1, false, !singleLine, singleLine, kPlainEditClassName);
        first->SetTextString(UString(u"selected words"));
        second->SetTextString(UString(u"other words"));
        ASSERT_TRUE(first->BecomeTarget(true));
        first->SelectAll(true);
        EXPECT_GT(highlightPixels(*first), 0) << "the target shows its selection";

        ASSERT_TRUE(second->BecomeTarget(true));
        // The second pane gets a selection of its own, so that the zero count for it further down
        // shows a hidden selection and not a missing one.
        second->SelectAll(true);
        // "selected words" is 14 characters long, so the whole selection survived the loss of the
        // target.
        EXPECT_EQ(selection(*first), (std::pair<std::int32_t, std::int32_t>{0, 14})) << "kept";
        EXPECT_EQ(highlightPixels(*first), 0) << "but no longer shown";
        EXPECT_GT(highlightPixels(*second), 0);

        ASSERT_TRUE(first->BecomeTarget(true));
        EXPECT_GT(highlightPixels(*first), 0) << "shown again as the target";
        EXPECT_EQ(highlightPixels(*second), 0);
        delete first;
        delete second;
    }
}

TEST_F(EditTextTest, BackspaceBeforeTheRunsStartIsUndoneWithoutTouchingTheTextAfter)
{
    CEditText& pane = *makePane();
    pane.SetTextString(UString(u"hello world"));
    // The run starts at 5. The first Backspace removes the "!" typed there, the second goes past
    // the start and takes the "o". Undo has to put the "o" back and leave " world" alone.
    pane.SetSelection(5, 5, true);
    type(pane, QStringLiteral("!"));
    key(pane, Qt::Key_Backspace, QStringLiteral("\b"));
    key(pane, Qt::Key_Backspace, QStringLiteral("\b"));
    EXPECT_EQ(text(pane), u"hell world");
    undo(pane);
    EXPECT_EQ(text(pane), u"hello world");

    // Backspace at position 0 adds nothing and deletes nothing.
    pane.SetTextString(UString(u"ab"));
    pane.SetSelection(0, 0, true);
    key(pane, Qt::Key_Backspace, QStringLiteral("\b"));
    EXPECT_EQ(text(pane), u"ab");
}

TEST_F(EditTextTest, ANonEditablePaneCopiesButRefusesCutAndClear)
{
    CEditText& pane = *makePane();
    pane.SetTextString(UString(u"abcdef"));
    // Editing is switched off while selecting stays on, which is what lets Copy work below.
    pane.SetTextModes(false, true, false);
    pane.SetSelection(1, 4, true);
    pane.ExecuteCommand(kCopyCommand);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("bcd")) << "exactly the three characters";
    pane.ExecuteCommand(kCutCommand);
    pane.ExecuteCommand(kClearCommand);
    // One beep each for Cut and Clear; Copy is allowed and makes none.
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(text(pane), u"abcdef");
    type(pane, QStringLiteral("z"));
    EXPECT_EQ(text(pane), u"abcdef") << "a typed key is dropped";

    // With an empty clipboard the pane has nothing to paste, so the command goes on to the
    // director instead of being refused with a beep.
    QGuiApplication::clipboard()->clear();
    app->commands.clear();
    pane.ExecuteCommand(kPasteCommand);
    EXPECT_EQ(director->commands, (std::vector<std::int32_t>{kPasteCommand}))
        << "paste without text passes up";
}

TEST_F(EditTextTest, CutPasteAndUndoThroughTheAccelerators)
{
    CEditText& pane = *makePane();
    pane.SetTextString(UString(u"abcdef"));
    pane.SetSelection(0, 3, true);
    // A known text on the clipboard lets the undo below prove that taking back a cut restores the
    // clipboard too, not only the pane.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    key(pane, Qt::Key_X, QStringLiteral("\x18"), Qt::ControlModifier);
    EXPECT_EQ(text(pane), u"def");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abc"));
    undo(pane);
    EXPECT_EQ(text(pane), u"abcdef");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << "the clipboard as it was";

    // A pasted NUL is dropped; a selection past the end keeps only the text before it.
    QGuiApplication::clipboard()->setText(QString::fromUtf16(u"X\0Y\0", 4));
    pane.SetSelection(4, 4, true);
    key(pane, Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
    EXPECT_EQ(text(pane), u"abcdXYef");
    EXPECT_EQ(selection(pane), (std::pair<std::int32_t, std::int32_t>{6, 6}));
    undo(pane);
    EXPECT_EQ(text(pane), u"abcdef");
}

TEST_F(EditTextTest, TextPastTheLimitRaisesError4AndChangesNothing)
{
    CEditText& pane = *makePane(false, 300, 100);
    pane.SetTextString(UString(u"keep"));
    // One character more than the limit, the smallest text that has to be refused.
    const std::u16string tooLong(kEditTextLimit + 1, u'a');
    try {
        pane.SetText(tooLong.data(), static_cast<std::int32_t>(tooLong.size()));
        FAIL() << "no failure";
    } catch (const CException& failure) {
        EXPECT_EQ(failure.code, kTextTooLongError);
    }
    EXPECT_EQ(text(pane), u"keep");
    // Checks the sum and not just the insertion: limit - 3 characters would fit alone, but with
    // the 4 of "keep" they make limit + 1.
    const std::u16string onePast(kEditTextLimit - 3, u'b');
    pane.SetSelection(4, 4, false);
    EXPECT_THROW(pane.InsertText(onePast.data(), static_cast<std::int32_t>(onePast.size()), false),
                 CException);
    EXPECT_EQ(text(pane), u"keep");
}

TEST_F(EditTextTest, CharactersBeyondEightBitsArriveWhole)
{
    CEditText& pane = *makePane();
    // The key code 0xC9 is the capital letter, yet "é" is expected: the typed character comes from
    // the event's text. The next two events have no key code at all.
    key(pane, 0xC9, QStringLiteral("é"));
    key(pane, 0, QStringLiteral("日"));
    // The emoji is a surrogate pair, two UTF-16 units that have to arrive and be deleted together.
    key(pane, 0, QString::fromUtf16(u"😀"));
    EXPECT_EQ(text(pane), u"é日😀");
    test::commitEditText(pane, QStringLiteral("本"));
    EXPECT_EQ(text(pane), u"é日😀本");
    key(pane, Qt::Key_Backspace, QStringLiteral("\b"));
    // The first Backspace takes "本"; this one has to take both halves of the emoji, as removing
    // one would leave a broken character.
    key(pane, Qt::Key_Backspace, QStringLiteral("\b"));
    EXPECT_EQ(text(pane), u"é日") << "the emoji went as one character";
    // Typed keys, the committed text and the deletions all belong to one run, so one undo empties
    // the pane.
    undo(pane);
    EXPECT_EQ(text(pane), u"");
}

TEST_F(EditTextTest, EscapeAndControlKeysGoUpTheChainAndNeverReachTheWidget)
{
    CEditText& pane = *makePane();
    key(pane, Qt::Key_Escape, QStringLiteral("\x1b"));
    key(pane, Qt::Key_B, QStringLiteral("\x02"), Qt::ControlModifier);
    key(pane, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(text(pane), u"") << "a single line takes no return";
    EXPECT_EQ(text(pane), u"") << "Control+B typed nothing";
    ASSERT_FALSE(director->keys.empty());
    // Escape was pressed first, so it has to be the first key recorded. The test leaves open how
    // many others followed.
    EXPECT_EQ(director->keys[0].character, 27) << "Escape went up to the director";
}

TEST_F(EditTextTest, AlignmentKeepsTextAndFontAndAStyleChangeIsUndone)
{
    CEditText& pane = *makePane(false, 300, 100);
    pane.SetTextString(UString(u"line"));
    pane.SetFontSize(17);
    // Taken after the size is set, so the comparison below would catch an alignment change that
    // resets the font.
    const QFont before = pane.NativeChild()->font();
    pane.ExecuteCommand(40);
    EXPECT_EQ(pane.GetAlignment(), 40);
    // The mask leaves only the horizontal flags, since an alignment value can carry vertical ones
    // as well.
    EXPECT_EQ(pane.PlainTextEdit()->document()->defaultTextOption().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_EQ(text(pane), u"line");
    EXPECT_EQ(pane.NativeChild()->font(), before);

    pane.ExecuteCommand(31); // bold
    EXPECT_TRUE(pane.NativeChild()->font().bold());
    undo(pane);
    EXPECT_FALSE(pane.NativeChild()->font().bold());
    // Undo takes back the bold alone; the size set earlier by a direct call stays.
    EXPECT_EQ(pane.GetFontSize(), 17);
    redo(pane);
    EXPECT_TRUE(pane.NativeChild()->font().bold()) << "redo";

    // The third mode is now off, so command 32 has to leave the font alone. The check after it
    // makes sure that the command is not handed on to the director either.
    pane.SetTextModes(true, true, false);
    pane.ExecuteCommand(32);
    EXPECT_FALSE(pane.NativeChild()->font().italic()) << "not styleable: nothing";
    EXPECT_TRUE(std::find(director->commands.begin(), director->commands.end(), 32) ==
                director->commands.end());
}

// In whole-lines mode the visible area is cut to the lines that fit whole, with the line step of
// fixed line heights; it follows the frame's size, and without the mode it is the whole frame.
TEST_F(EditTextTest, WholeLinesFitTheApertureToWholeLines)
{
    CEditText& pane = *makePane(false, 200, 100);
    pane.SetTextString(UString(u"one\ntwo\nthree\nfour\nfive\nsix\nseven\neight"));
    // For this pane the step is one less than the reported line height; the styled pane below uses
    // the height as reported.
    const std::int32_t step = pane.GetLineHeight(1) - 1;
    ASSERT_GT(step, 0);
    // If the step divided 100 evenly, the cut area would equal the frame and the test could not
    // tell the two modes apart.
    ASSERT_NE(100 % step, 0) << "the test needs a frame that does not hold whole lines";
    Rect visible;
    EXPECT_TRUE(pane.GetWholeLines()) << "an edit text starts in whole-lines mode";
    pane.GetVisibleArea(visible);
    // Integer division drops the partial line: a step of 16, for example, gives 100 / 16 * 16 =
    // 96.
    EXPECT_EQ(visible.height(), 100 / step * step);
    Rect frame;
    pane.GetFrame(frame);
    // An unchanged top means that the space is taken off at the bottom.
    EXPECT_EQ(visible.top, frame.top);

    pane.SetWholeLines(false);
    pane.GetVisibleArea(visible);
    EXPECT_EQ(visible.height(), 100);

    pane.SetWholeLines(true);
    // Only the bottom edge moves, by three steps. With a step of 16 the frame is 148 high and 144
    // of it is visible.
    pane.ChangeSize({0, 0, 0, 3 * step}, false);
    pane.GetVisibleArea(visible);
    EXPECT_EQ(visible.height(), (100 + 3 * step) / step * step) << "after a resize";

    // Lines of their own heights (a styled pane): the lines from the top that fit whole.
    auto* styled = new CStyleText(window, window, 200, 100, 10, 150, SizingMode::fixed, SizingMode::fixed, -1,
                                  false, true, false);
    styled->SetTextString(UString(u"one\ntwo\nthree\nfour\nfive\nsix\nseven\neight"));
    styled->NativeChild()->show();
    // Lets the pending show and layout events run, so that the heights are read from a widget that
    // has been laid out.
    QCoreApplication::processEvents();
    styled->SetWholeLines(true);
    const std::int32_t line = styled->GetLineHeight(1);
    styled->GetVisibleArea(visible);
    EXPECT_EQ(visible.height(), 100 / line * line) << line;
}

TEST_F(EditTextTest, LinesAreVisualLines)
{
    // The pane is narrow on purpose: the first paragraph has to wrap, so that visual lines and
    // paragraphs differ in number.
    CEditText& pane = *makePane(false, 80, 200);
    pane.SetTextString(UString(u"one two three four five six seven\nx"));
    pane.NativeChild()->show();
    QCoreApplication::processEvents();
    EXPECT_GT(pane.GetNumLines(), 2) << "the long line wraps";
    // Line numbers start at 0, so the end of the text is on line count - 1.
    EXPECT_EQ(pane.GetLineOfChar(pane.GetLength()), pane.GetNumLines() - 1);
    EXPECT_EQ(pane.GetLineOfChar(0), 0);

    // Lines appended at the end count at once, and a character after the wrapped paragraph sits
    // below all of its lines.
    const std::int32_t before = pane.GetNumLines();
    const std::int32_t x = pane.GetLength() - 1;
    EXPECT_EQ(pane.GetLineOfChar(x), before - 1);
    pane.SetSelection(pane.GetLength(), pane.GetLength(), false);
    pane.InsertText(u"\ny\nz", 4, true);
    EXPECT_EQ(pane.GetNumLines(), before + 2);
    EXPECT_EQ(pane.GetLineOfChar(x), before - 1);
    EXPECT_EQ(pane.GetLineOfChar(pane.GetLength()), before + 1);
}

TEST_F(EditTextTest, EveryWidgetKindEditsTheSameWay)
{
    struct Kind {
        const char* name;
        bool singleLine;
        const char* className;
    };
    // Crosses both widget classes with single-line and multi-line use; the expected texts differ
    // only where Return is pressed.
    const Kind kinds[] = {
        {"single line", true, kPlainEditClassName},
        {"plain", false, kPlainEditClassName},
        {"styled", false, kRichEditClassName},
        {"styled single line", true, kRichEditClassName},
    };
    using Range = std::pair<std::int32_t, std::int32_t>;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        CEditText& pane = *makePane(kind.singleLine, 300, kind.singleLine ? 24 : 100, kind.className);
        type(pane, QStringLiteral("abd"));
        // Left moves the caret from 3 to 2, between "b" and "d", so the "c" goes in there and the
        // caret ends at 3.
        key(pane, Qt::Key_Left);
        type(pane, QStringLiteral("c"));
        EXPECT_EQ(text(pane), u"abcd");
        EXPECT_EQ(selection(pane), (Range{3, 3}));
        key(pane, Qt::Key_Return, QStringLiteral("\r"));
        // A single line ignores Return, while the others split at the caret. The selection from 1
        // to 3 then covers "bc" in both cases and never touches the line break.
        EXPECT_EQ(text(pane), kind.singleLine ? u"abcd" : u"abc\nd");
        pane.SetSelection(1, 3, true);
        EXPECT_EQ(selection(pane), (Range{1, 3}));
        key(pane, Qt::Key_Backspace, QStringLiteral("\b"));
        EXPECT_EQ(text(pane), kind.singleLine ? u"ad" : u"a\nd");
        EXPECT_EQ(selection(pane), (Range{1, 1}));
        // Both ends are out of range: -5 becomes 0 and 99 becomes the length of the text.
        pane.SetSelection(-5, 99, true);
        EXPECT_EQ(selection(pane), (Range{0, pane.GetLength()})) << "clamped to the text";

        pane.SetTextString(UString(u"wide words"));
        EXPECT_EQ(pane.GetNumLines(), 1);
        EXPECT_EQ(pane.GetLineOfChar(9), 0);
        for (const std::int32_t index : {0, 3, 7}) {
            Point at;
            pane.GetCharPosition(index, at);
            // Goes from index to position and back. The small offset puts the point inside the
            // character, because a point right on the edge between two could belong to either.
            EXPECT_EQ(pane.GetCharAtPoint({at.h + 1, at.v + 2}), index) << "at " << index;
        }
        pane.ExecuteCommand(42);
        EXPECT_EQ(text(pane), u"wide words") << "centred";
    }
}

TEST_F(EditTextTest, TextEnvironsSelectsItsFontAndRestoresTheSavedOne)
{
    CTextEnvirons environs(true);
    environs.SetTextInfo(4, 20, kStyleBold, 3);
    // The copy comes back as a pointer to the base class, which is why the calls below cast it
    // before they read the text settings.
    auto copy = environs.Copy();
    std::int16_t font = 0, size = 0, style = 0, mode = 0;
    static_cast<CTextEnvirons*>(copy.get())->GetTextInfo(font, size, style, mode);
    EXPECT_EQ(font, 4);
    EXPECT_EQ(size, 20);
    EXPECT_EQ(style, kStyleBold);
    EXPECT_EQ(mode, 3);
    // The flag given to the constructor has to survive the copy, just like the four text settings.
    EXPECT_TRUE(static_cast<CTextEnvirons*>(copy.get())->GetSaveFlag());
    // Asked through the copy, the class test also has to accept the base class's id.
    EXPECT_NE(copy->IsA(CEnvironment::classId()), nullptr);
}

} // namespace
} // namespace pelrano
