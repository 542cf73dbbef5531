/*
 * Checks the text, integer, decimal and password fields on a plain window, without running a modal
 * dialog. DialogTextTest makes a window for each test, and the fields are placed in it. A typical
 * test sets a text, then calls Validate or moves the command target, and compares the field's text
 * with the refusals gathered in the messages list. That list grows until it is cleared, so tests
 * with several cases empty it between them. The last two tests render fields to a picture and to a
 * PDF and look for their ink and text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPlainTextEdit>

#include "core/text/ustring.h"
#include "framework/controls/c_3d_button.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/c_number_text.h"
#include "framework/dialogs/c_password_field.h"
#include "framework/support/dialog_fixture.h"
#include "framework/support/render_compare.h"
#include "framework/views/c_pane_border.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/keyboard_walk.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::DialogTest;
using test::WindowDirector;

class DialogTextTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        director = new WindowDirector(app.get(), {10, 10, 400, 300});
        window = director->GetWindow();
    }
    // The bounds and hasRange are passed separately: with hasRange false the refusal text names no
    // bounds. An empty field that is not required takes defaultValue.
    CIntegerText* integerField(std::int32_t minimum, std::int32_t maximum, bool hasRange,
                               std::int32_t defaultValue = 25)
    {
        return new CIntegerText(window, window, 100, 20, 10, 10, SizingMode::fixed, SizingMode::fixed, -1,
                                false, false, false, minimum, maximum, defaultValue, hasRange);
    }
    // The final 2 is the number of decimals, so 3.14159 is shown as 3.14 and 12.5 as 12.50.
    CDecimalText* decimalField()
    {
        return new CDecimalText(window, window, 100, 20, 10, 40, SizingMode::fixed, SizingMode::fixed, 2);
    }
    // Gives what the user sees, which for a password is asterisks and not what GetTextUString
    // returns. Without an edit widget it reads the stored text, and the qualified call picks
    // CEditText's own GetTextHandle even if the field's class overrides it.
    static std::u16string shown(CEditText& field)
    {
        return field.PlainTextEdit() != nullptr ? field.PlainTextEdit()->toPlainText().toStdU16String()
                                                : handleText(field.CEditText::GetTextHandle());
    }

    WindowDirector* director = nullptr;
    CWindow* window = nullptr;
};

TEST_F(DialogTextTest, IntegerFieldsParseAndCheckTheirRange)
{
    struct Case {
        const char16_t* text;
        bool hasRange;
        bool valid;
        // Compared only when the text is valid; a refused text has its message compared instead.
        std::int32_t value;
        const char* message;
    };
    // With the range 1 to 100, "0" falls just below and "100" is still inside. Without a range the
    // limits are those of 32 bits: 2147483647 passes and 2147483648, one more, is refused. A lone
    // "-" counts as 0.
    const std::vector<Case> cases{
        {u"0", true, false, 0, "This field accepts only numbers between 1 and 100."},
        {u"abc", true, false, 0, "This field accepts only numbers between 1 and 100."},
        {u"", true, true, 25, nullptr}, // the default value of a field that is not required
        {u"100", true, true, 100, nullptr},
        {u"2147483647", false, true, INT_MAX, nullptr},
        {u"-2147483648", false, true, INT_MIN, nullptr},
        {u"2147483648", false, false, 0, "This field accepts only numbers"},
        {u"12345678901", false, false, 0, "This field accepts only numbers"},
        {u"+5", false, true, 5, nullptr},
        {u"-", false, true, 0, nullptr},
        {u"1 2", false, false, 0, "This field accepts only numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(UString(c.text).text8()));
        // The list belongs to the fixture, so a refusal from the previous case would otherwise be
        // counted again.
        messages.clear();
        CIntegerText* field = c.hasRange ? integerField(1, 100, true) : integerField(INT_MIN, INT_MAX, false);
        // SetTextString accepts any text without checking it. The check comes with Validate, which
        // is why one message is expected and not two.
        field->SetTextString(UString(c.text));
        EXPECT_EQ(field->Validate(), c.valid);
        if (c.valid) {
            EXPECT_EQ(field->GetValue(), c.value);
            EXPECT_TRUE(messages.empty());
        } else {
            EXPECT_EQ(messages, std::vector<std::string>{c.message});
            std::int32_t start = 0;
            std::int32_t end = 0;
            field->GetSelection(start, end);
            EXPECT_EQ(end - start, field->GetLength()) << "the bad text is selected";
        }
        // Each case builds its own field at the same place, so the old one is removed first.
        delete field;
    }
}

TEST_F(DialogTextTest, IntegerSetRangeAndCheckedTextKeepOnlyValidTexts)
{
    CIntegerText* field = integerField(INT_MIN, INT_MAX, false);
    // Setting both extremes switches range checking off, so 99999 passes.
    field->SetRange(INT_MIN, INT_MAX);
    field->SetTextString(UString("99999"));
    EXPECT_TRUE(field->Validate()) << "the whole range is no range";
    field->SetRange(1, 10);
    // SetTextChecked sets the text, checks it and puts the previous text back on failure: 7 lies
    // within 1 to 10 and stays, 11 is refused and the value is 7 again.
    field->SetTextChecked(UString("7"));
    EXPECT_EQ(field->GetValue(), 7);
    field->SetTextChecked(UString("11"));
    EXPECT_EQ(field->GetValue(), 7) << "an invalid text gives the old one back";
    EXPECT_EQ(messages, std::vector<std::string>{"This field accepts only numbers between 1 and 10."});
}

// A decimal text must be wholly a number: a typo is refused, not read as the number it starts
// with; the locale's decimal comma counts as a point.
TEST_F(DialogTextTest, DecimalFieldsTakeOnlyWholeNumbersAndShowTheirDecimals)
{
    struct Case {
        const char* locale;
        const char16_t* text;
        bool ranged;
        bool valid;
        // Compared for refused texts too, where it is the number the text starts with: "12abc"
        // gives 12 and "1.2.3" gives 1.2, though neither is valid.
        double value;
        const char* message;
    };
    const char* const numbersOnly = "This field accepts only numbers";
    // The last rows mark the size limit: thirteen nines pass even with a minus sign, while
    // 10000000000000, one more in magnitude, is refused with the plain message. An exponent, as in
    // "1e3", is refused although its value is read as 1000.
    const std::vector<Case> cases{
        {"C", u"12.5", false, true, 12.5, nullptr},
        {"C", u"+7", false, true, 7.0, nullptr},
        {"C", u".5", false, true, 0.5, nullptr},
        {"C", u"-3.", false, true, -3.0, nullptr},
        {"C", u"", false, false, 0.0, "This is a required field and cannot be left empty."},
        {"C", u"12abc", false, false, 12.0, numbersOnly},
        {"C", u"abc", false, false, 0.0, numbersOnly},
        {"C", u"12abc", true, false, 12.0, numbersOnly}, // not the range message: no number
        {"C", u"50", true, false, 50.0, "This field accepts only numbers between -1.00 and 20.00."},
        {"C", u" 12", false, false, 12.0, numbersOnly},
        {"C", u"1.2.3", false, false, 1.2, numbersOnly},
        {"C", u"1e3", false, false, 1000.0, numbersOnly},
        {"C", u"-", false, false, 0.0, numbersOnly},
        {"C", u"12,5", false, false, 12.0, numbersOnly},
        {"en_US.UTF-8", u"12,5", false, false, 12.0, numbersOnly},
        {"de_DE.UTF-8", u"12,5", false, true, 12.5, nullptr},
        {"de_DE.UTF-8", u"12.5", false, true, 12.5, nullptr},
        {"de_DE.UTF-8", u"12,5,0", false, false, 12.0, numbersOnly},
        {"C", u"-9999999999999", false, true, -9999999999999.0, nullptr},
        {"C", u"10000000000000", false, false, 10000000000000.0, numbersOnly},
        {"C", u"nan", false, false, 0.0, numbersOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::string(UString(c.text).text8()));
        // Set before the field is made and filled, so that the whole case sees this locale. It
        // decides whether "12,5" is 12.5 or a refused text.
        test::ScopedEnv locale("LC_ALL", c.locale);
        messages.clear();
        CDecimalText* field = decimalField();
        if (c.ranged)
            field->SetRange(-1.0, 20.0);
        field->SetTextString(UString(c.text));
        EXPECT_EQ(field->Validate(), c.valid);
        // Reading "nan" may give a value that is not a number, and that compares unequal even to
        // itself, so it is left out of the comparison.
        if (!std::isnan(field->GetValue())) {
            EXPECT_DOUBLE_EQ(field->GetValue(), c.value);
        }
        if (c.valid) {
            EXPECT_TRUE(messages.empty());
        } else {
            EXPECT_EQ(messages, std::vector<std::string>{c.message});
            EXPECT_EQ(field->GetTextUString().text(), c.text) << "the text stays as typed";
        }
        delete field;
    }
    {
        test::ScopedEnv locale("LC_ALL", "");
        test::ScopedEnv numeric("LC_NUMERIC", "fr_FR.UTF-8");
        EXPECT_EQ(localeDecimalSeparator(), u',') << "LC_NUMERIC when LC_ALL is empty";
    }

    CDecimalText* field = decimalField();
    field->SetValue(3.14159);
    EXPECT_EQ(field->GetTextUString().text(), u"3.14");
    field->SetRange(0.0, 5.0);
    messages.clear();
    // 7 lies outside 0 to 5. SetValue then reports the range and restores the text from before the
    // call, whereas Validate alone leaves a bad text standing.
    field->SetValue(7.0);
    EXPECT_EQ(field->GetTextUString().text(), u"3.14") << "an invalid value gives the old text back";
    EXPECT_EQ(messages, std::vector<std::string>{"This field accepts only numbers between 0.00 and 5.00."});
    // With an empty text there is nothing valid to go back to, so the refused 9 leaves "0",
    // without decimals.
    field->SetTextString(UString(""));
    field->SetValue(9.0);
    EXPECT_EQ(field->GetTextUString().text(), u"0") << "an empty old text becomes 0";

    ASSERT_NE(field->GetBorder(), nullptr);
    Rect margin;
    field->GetBorder()->GetMargin(margin);
    // The border reaches one unit beyond the field's frame on every side.
    EXPECT_EQ(margin, (Rect{-1, -1, 1, 1}));
    // No test code asked for this: a decimal field is required from the start, which is why the
    // empty text was refused above.
    EXPECT_TRUE(field->IsRequired());
}

// A window walked with a field focuser stops at its fields among its buttons, in build order;
// a field whose check fails on leaving keeps the walk (and its text); Space in a field types
// there instead of pressing the walk's button.
TEST_F(DialogTextTest, FieldsJoinTheKeyboardWalkWithAFocuser)
{
    // The walk follows the order in which the controls are made here: first, field, label, last.
    auto* first = new C3DButton(window, window, 5, 5, 80, 25);
    first->SetCommand(1);
    auto* field = new CDialogTextFix(window, window, 100, 20, 5, 40, SizingMode::fixed, SizingMode::fixed,
                                     false, false, true);
    field->SetConstraints(true, kNoLengthLimit);
    auto* label = new CDialogTextFix(window, window, 100, 20, 5, 70, SizingMode::fixed, SizingMode::fixed,
                                     false, false, true);
    label->SetTextModes(false, false, false);
    auto* last = new C3DButton(window, window, 5, 100, 80, 25);
    last->SetCommand(2);
    std::vector<CView*> focused;
    // The focuser is called for fields but not for buttons, as the recorded list shows after two
    // Tabs. Its result says whether the field took the target, and a field that is left may refuse
    // to give it up.
    keyboard_walk::enable(*window, {}, [&focused](CView& view) {
        focused.push_back(&view);
        return view.BecomeTarget(true);
    });
    ASSERT_TRUE(keyboard_walk::isStop(*field));
    EXPECT_FALSE(keyboard_walk::isStop(*label)) << "a text that cannot be the target is no stop";

    // The first Tab starts the walk at the first button and the second moves on to the field.
    sendKey(*window, Qt::Key_Tab);
    EXPECT_EQ(keyboard_walk::focus(*window), first);
    sendKey(*window, Qt::Key_Tab);
    EXPECT_EQ(keyboard_walk::focus(*window), field);
    EXPECT_EQ(currentCommandTarget(), field);
    EXPECT_EQ(focused, std::vector<CView*>{field});

    // Empty and required: leaving is refused, the walk stays.
    sendKey(*window, Qt::Key_Tab);
    EXPECT_EQ(keyboard_walk::focus(*window), field);
    EXPECT_EQ(currentCommandTarget(), field);
    EXPECT_EQ(messages, std::vector<std::string>{"This is a required field and cannot be left empty."});

    // A single space makes the text non-empty, so the required field now passes and the next Tab
    // can leave it.
    sendKey(*window, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(field->GetTextUString().text(), u" ") << "Space types in the field";
    sendKey(*window, Qt::Key_Tab);
    // The walk goes from the field straight to the last button, passing over the label between
    // them.
    EXPECT_EQ(keyboard_walk::focus(*window), last);
    EXPECT_EQ(currentCommandTarget(), window) << "a button's turn gives the target back to the window";
    // Qt reports Shift+Tab as Key_Backtab, so that key is sent rather than Key_Tab with Shift.
    sendKey(*window, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(keyboard_walk::focus(*window), field);
}

TEST_F(DialogTextTest, MaximumLengthIsCheckedAtValidationAndHoldsTheTarget)
{
    auto* field = new CDialogText(window, window, 100, 20, 10, 10, SizingMode::fixed, SizingMode::fixed, -1,
                                  false, false, false, 5, true, true);
    // The field must hold the target first, for it is checked when another object tries to take
    // the target from it.
    ASSERT_TRUE(field->BecomeTarget(true));
    // Six characters are one over the limit of 5, yet the text is accepted here and refused only
    // on leaving. Exactly five pass.
    field->SetTextString(UString("abcdef"));
    EXPECT_FALSE(window->BecomeTarget(true)) << "leaving an invalid field is refused";
    EXPECT_EQ(currentCommandTarget(), field);
    EXPECT_EQ(messages, std::vector<std::string>{"You cannot enter more than 5 characters in this field."});
    field->SetTextString(UString("abcde"));
    EXPECT_TRUE(window->BecomeTarget(true));
}

TEST_F(DialogTextTest, TabAndReturnGoToTheDialogAndTypingNotifiesItsId)
{
    auto* field = new CDialogTextFix(window, window, 100, 20, 10, 10, SizingMode::fixed, SizingMode::fixed,
                                     false, false, true);
    field->SetViewID(77);
    struct Listener : CCollaborator {
        void DependencyChanged(CCollaborator*, NotificationCode reason, void* info) override
        {
            // The info pointer carries the field's view ID as a number and is not an address, so
            // it is converted to an integer and must not be dereferenced.
            if (reason == kDialogFieldTyped)
                ids.push_back(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(info)));
        }
        std::vector<std::int32_t> ids;
    } listener;
    listener.AttachToSource(field);
    ASSERT_TRUE(field->BecomeTarget(true));
    type(*field, QStringLiteral("ab"));
    key(*field, Qt::Key_Tab, QStringLiteral("\t"));
    key(*field, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(field->GetTextUString().text(), u"ab");
    // One notification for each of the two letters, both with ID 77, and none for Tab or Return.
    EXPECT_EQ(listener.ids, (std::vector<std::int32_t>{77, 77}));
    // Tab and Return are not inserted in the text but passed on, so the director receives them in
    // the order typed.
    ASSERT_EQ(director->keys.size(), 2U);
    EXPECT_EQ(director->keys[0].character, u'\t');
    EXPECT_EQ(director->keys[1].character, u'\r');
    // The listener is a local that ends with this test, while the field lives on in the window, so
    // the link has to be cut first.
    listener.DetachFromSource(field);
}

TEST_F(DialogTextTest, TheSixthTextCallReusesTheFirstBuffer)
{
    auto* field = new CDialogTextFix(window, window, 100, 20, 10, 10, SizingMode::fixed, SizingMode::fixed,
                                     false, false, true);
    field->SetTextString(UString("first"));
    const UString& first = field->GetTextUString();
    // Holds addresses, not copies, because the test is about which buffer each call hands out.
    std::vector<const UString*> results{&first};
    for (int i = 0; i < 4; ++i)
        results.push_back(&field->GetTextUString());
    for (std::size_t i = 1; i < results.size(); ++i)
        EXPECT_NE(results[i], results[0]);
    EXPECT_EQ(first.text(), u"first") << "valid until five more calls";
    field->SetTextString(UString("sixth"));
    // GetTextUString goes round five buffers. Calls one to five gave different ones from the
    // first, and the sixth comes back to it, so the old reference now reads "sixth". Callers who
    // keep a result longer must copy it.
    EXPECT_EQ(&field->GetTextUString(), &first);
    EXPECT_EQ(first.text(), u"sixth");
}

TEST_F(DialogTextTest, EnablingLockingAndStaticLooks)
{
    auto* field = new CDialogText(window, window, 100, 20, 10, 10, SizingMode::fixed, SizingMode::fixed, -1,
                                  false, false, false, kNoLengthLimit, true, true);
    EXPECT_TRUE(field->WantsClicks());
    EXPECT_NE(field->GetBorder(), nullptr);
    // Disabling takes away clicks, the target and drawing together, so a disabled field
    // disappears.
    field->SetEnabled(false);
    EXPECT_FALSE(field->WantsClicks());
    EXPECT_FALSE(field->CanBeTarget());
    EXPECT_FALSE(field->GetDrawFlag());
    // Drawing is switched on again but without a border, and the field still takes no clicks.
    field->ShowAsField(false);
    EXPECT_TRUE(field->GetDrawFlag());
    EXPECT_EQ(field->GetBorder(), nullptr) << "the look of static text";
    EXPECT_FALSE(field->WantsClicks());
    // The flag is already true here, yet the call has an effect: it brings back the border, the
    // clicks and the ability to be the target.
    field->SetDrawFlag(true);
    EXPECT_NE(field->GetBorder(), nullptr);
    EXPECT_TRUE(field->WantsClicks());
    EXPECT_TRUE(field->CanBeTarget());
}

TEST_F(DialogTextTest, PasswordsStayHiddenAndBackspaceClearsThem)
{
    auto* field = new CPasswordField(window, window, 100, 20, 10, 10, SizingMode::fixed, SizingMode::fixed);
    ASSERT_TRUE(field->BecomeTarget(true));
    type(*field, QStringLiteral("ab"));
    EXPECT_EQ(field->GetTextUString().text(), u"ab");
    EXPECT_EQ(shown(*field), u"**");
    // Backspace empties the whole password instead of removing one character, so "ab" becomes ""
    // and not "a".
    key(*field, Qt::Key_Backspace, QStringLiteral("\b"));
    EXPECT_EQ(field->GetTextUString().text(), u"");
    EXPECT_EQ(shown(*field), u"");

    key(*field, Qt::Key_Eacute, QStringLiteral("\u00e9"));
    // This character lies outside the 16-bit range and takes two UTF-16 units. With the accented
    // letter that makes three units, hence three asterisks.
    key(*field, 0, QString::fromUtf16(u"\U0001F600"));
    EXPECT_EQ(field->GetTextUString().text(), std::u16string(u"\u00e9\U0001F600"));
    EXPECT_EQ(shown(*field), u"***") << "one asterisk per unit";

    // Both ways to paste are tried, the Ctrl+V key and the Paste command, and neither may change
    // the password.
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    key(*field, Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
    field->ExecuteCommand(kPasteCommand);
    EXPECT_EQ(field->GetTextUString().text(), std::u16string(u"\u00e9\U0001F600")) << "paste inserts nothing";

    field->SelectAll(true);
    type(*field, QStringLiteral("x"));
    EXPECT_EQ(field->GetTextUString().text(), u"x") << "a key over a selection starts again";
    field->SetTextString(UString(std::u16string(300, u'p').c_str()));
    // The display stops at 255 asterisks while the password keeps its 300 units, so the length on
    // screen does not tell the real one.
    EXPECT_EQ(shown(*field).size(), 255U);
    EXPECT_EQ(field->GetTextUString().length(), 300);

    // Cutting part of the asterisks takes the whole password, never leaves a longer secret.
    field->SetSelection(0, 3, true);
    // Only three of the 255 asterisks are selected, but the secret and its mask are both emptied.
    field->ExecuteCommand(kCutCommand);
    EXPECT_EQ(field->GetTextUString().text(), u"");
    EXPECT_EQ(shown(*field), u"");

    // Text committed by an input method is kept whole and masked, even where a character's low
    // byte is Backspace's (U+4E08); keys that write no text add nothing.
    test::commitEditText(*field, QStringLiteral("日本丈"));
    // Insert and Help arrive without any text, so the three committed characters and their three
    // asterisks stay unchanged.
    key(*field, Qt::Key_Insert);
    key(*field, Qt::Key_Help);
    EXPECT_EQ(field->GetTextUString().text(), u"日本丈");
    EXPECT_EQ(shown(*field), u"***");
}

// A decimal field shows its number at the right: on screen the ink ends near the field's right
// edge and leaves its left half blank.
TEST_F(DialogTextTest, ADecimalFieldRendersItsNumberAtTheRight)
{
    CDecimalText* field = decimalField();
    field->SetValue(12.5);
    const QImage picture = test::saveWindowPicture(*window, QStringLiteral("decimal_field"));
    const std::string dump = test::saveViewTree(*window, QStringLiteral("decimal_field"));
    Rect place;
    field->GetFrame(place);
    // The picture covers the window, so the field's frame is converted to window coordinates
    // before pixels are read.
    field->FrameToWindowRect(place);
    // Drawing in two pixels on each side keeps the border from counting as ink: the 100 by 20
    // field leaves 96 by 16.
    const QRect inside(place.left + 2, place.top + 2, place.width() - 4, place.height() - 4);
    // The background colour is sampled near the left edge at half height, a spot that stays blank
    // while the number stands at the right.
    const QRect ink =
        test::inkBounds(picture, inside, picture.pixel(place.left + 4, place.top + place.height() / 2));
    // The bounds say something about position only if any ink was found, so this check stops the
    // test first.
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GT(ink.left(), place.left + place.width() / 2);
    EXPECT_GE(ink.right(), place.right - 10);
    EXPECT_NE(dump.find("CDecimalText id=0"), std::string::npos) << dump;
    // The decimals are filled up to two, so 12.5 appears as 12.50.
    EXPECT_NE(dump.find("text=\"12.50\""), std::string::npos) << dump;
}

// Printed, a dialog's fields keep their texts on paper: plain, several lines, a number and a
// password field's asterisks (never its secret).
TEST_F(DialogTextTest, APrintedDialogHoldsItsFieldTexts)
{
    using enum SizingMode;
    auto* panel = new CPane(window, window, 300, 200, 0, 0, fixed, fixed);
    auto* plain = new CDialogTextFix(panel, window, 220, 20, 10, 10, fixed, fixed, false, false, true);
    plain->SetTextString(UString(u"Grüße aus Köln"));
    auto* lines = new CDialogTextFix(panel, window, 220, 44, 10, 40, fixed, fixed, false, false, false);
    // A carriage return separates the two lines, and each is searched for on its own in the PDF.
    lines->SetTextString(UString(u"first line\rsecond line"));
    auto* number = new CDecimalText(panel, window, 120, 20, 10, 100, fixed, fixed, 2);
    number->SetValue(1234.5);
    auto* password = new CPasswordField(panel, window, 120, 20, 10, 130, fixed, fixed);
    // Seven characters, so seven asterisks are expected on paper.
    password->SetTextString(UString("hunter2"));
    auto* disabled = new CDialogText(panel, window, 120, 20, 10, 160, fixed, fixed, -1, false, false, false,
                                     kNoLengthLimit, false, true);
    disabled->SetTextString(UString("not drawn"));
    // Its text is set before disabling, so the text's absence from the PDF comes from the field
    // not being drawn and not from it being empty.
    disabled->SetEnabled(false);

    const QString folder = QStringLiteral(PELRANO_TEST_OUTPUT_DIR);
    // The folder must exist before the PDF and the page image are written into it.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString pdfPath = folder + QStringLiteral("/dialog_fields.pdf");
    test::printPaneToPdf(*panel, *window, QSize(300, 200), pdfPath);
    const QImage paper = test::rasterisePdfPage(pdfPath, folder + QStringLiteral("/dialog_fields_pdf"));
    ASSERT_FALSE(paper.isNull());
    // The words are taken from the PDF itself rather than recognised in the image, so even a
    // secret hidden from view but present in the file's text would be found.
    const std::string text = test::pdfText(pdfPath);
    for (const char* expected : {"Grüße aus Köln", "first line", "second line", "1234.50", "*******"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << "the secret stays off paper";
    EXPECT_EQ(text.find("not drawn"), std::string::npos) << "a disabled field draws nothing";
    EXPECT_LT(text.find("first line"), text.find("second line"));

    // The number stands at the right of its field on paper as on screen.
    const QRect numberInk = test::inkBounds(paper, QRect(12, 102, 116, 16), qRgb(255, 255, 255));
    ASSERT_FALSE(numberInk.isEmpty());
    // Ink has to start more than 40 units from the field's left edge, a looser bound than the half
    // width used on screen.
    EXPECT_GT(numberInk.left(), 10 + 40);
}

} // namespace
} // namespace pelrano
