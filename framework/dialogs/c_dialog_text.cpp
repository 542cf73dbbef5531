/*
 * Gives text fields their dialog behaviour: entry checks, locking and enabling, border upkeep, Tab
 * and Return routing, and printing without a control. When a field resigns as target, BecomeTarget
 * may run Validate, and a failed check goes through ShowValidationError, which builds the message
 * from the three shared buffers of dialogParamText. A check therefore fills its buffers before it
 * shows its message. SetDrawFlag, SetEnabled, SetBordered and ShowAsField all end in SetLocked
 * when they change something, so the order of these calls decides whether the field finally takes
 * input.
 */
#include "framework/dialogs/c_dialog_text.h"

#include <algorithm>
#include <array>
#include <memory>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QWidget>

#include "core/text/pascal_string.h"
#include "framework/dialogs/c_dialog.h"
#include "framework/dialogs/message_box.h"
#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"
#include "framework/text/core_message_table.h"
#include "framework/text/param_text.h"
#include "framework/views/c_pane_border.h"
#include "framework/windows/c_bartender.h"
#include "framework/windows/c_window.h"

namespace pelrano {

namespace {

constexpr std::int16_t kEditMenu = 3;
// The inset of printed text in the field's frame, as the control draws it.
constexpr std::int32_t kPrintInset = 2;

Qt::Alignment controlAlignment(const CEditText& field)
{
    // A line edit holds its alignment itself, while a plain text edit has none of its own and
    // keeps it in its document's default text option.
    if (QLineEdit* line = field.LineEdit())
        return line->alignment();
    if (QPlainTextEdit* plain = field.PlainTextEdit())
        return plain->document()->defaultTextOption().alignment();
    return Qt::AlignLeft;
}

// On paper the field has no control: its text (what the control shows, so a password field's
// asterisks) is drawn line by line in its frame, in its font and alignment, as far as the frame
// reaches.
void printControlText(CEditText& field)
{
    if (drawingState().context == nullptr)
        return;
    // The qualified call bypasses virtual dispatch, so an override of GetTextHandle in a derived
    // class does not change what is printed.
    const std::u16string text = handleText(field.CEditText::GetTextHandle());
    if (text.empty())
        return;
    Rect frame;
    field.GetFrame(frame);
    setTextFont(field.GetFontNumber());
    setTextSize(field.GetFontSize());
    FontMetricsRecord metrics;
    getFontMetrics(metrics);
    // At least one pixel, so that the baseline moves down with each line even when the font
    // reports no height; the test against the frame's bottom relies on that.
    const std::int32_t lineHeight = std::max(metrics.ascent + metrics.descent, 1);
    const Qt::Alignment alignment = controlAlignment(field);
    std::int32_t baseline = frame.top + kPrintInset + metrics.ascent;
    std::size_t from = 0;
    // A line is drawn when its top lies above the frame's bottom, so the last one may reach past
    // it. With top 100, bottom 120, ascent 10 and line height 12, lines start at 102 and 114, and
    // the one at 126 ends the loop. Since from may equal the size, a text that ends in a line
    // break gets a last empty line.
    while (from <= text.size() && baseline - metrics.ascent < frame.bottom) {
        std::size_t to = text.find_first_of(u"\r\n", from);
        if (to == std::u16string::npos)
            to = text.size();
        const std::u16string_view line(text.data() + from, to - from);
        const std::int32_t width = textWidth(line);
        std::int32_t left = frame.left + kPrintInset;
        if ((alignment & Qt::AlignRight) != 0)
            left = frame.right - kPrintInset - width;
        else if ((alignment & Qt::AlignHCenter) != 0)
            left = frame.left + (frame.width() - width) / 2;
        moveTo(left, baseline);
        drawStringAtPen(line);
        // CR LF counts as one break; without this step the LF would add an empty line between two
        // lines. A lone CR or a lone LF also ends a line.
        if (to < text.size() && text[to] == u'\r' && to + 1 < text.size() && text[to + 1] == u'\n')
            ++to;
        from = to + 1;
        baseline += lineHeight;
    }
}

} // namespace

unsigned char* dialogParamText(int n)
{
    static std::array<std::array<unsigned char, kPascalBufferSize>, 3> texts{};
    // The buffers start zeroed, which is a length of 0, and keep their contents between messages.
    // An index outside 0 to 2 makes at() throw; a negative one turns into a huge unsigned value
    // first.
    return texts.at(static_cast<std::size_t>(n)).data();
}

ClassId CDialogText::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CDialogText::CDialogText(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                         std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing,
                         std::int16_t lineWidth, bool hScroll, bool vScroll, bool required,
                         std::int32_t maxLength, bool validateOnLeaving, bool singleLine)
    : CEditText(enclosure, nextHandler, width, height, h, v, hSizing, vSizing, lineWidth, hScroll, vScroll,
                singleLine, "EDIT"),
      m_required(required), m_maxLength(maxLength), m_validateOnLeaving(validateOnLeaving)
{
    bool editable = false;
    bool selectable = false;
    bool styleable = false;
    // SetTextModes takes all three modes at once, so the current ones are read first and only
    // styling is switched off.
    GetTextModes(editable, selectable, styleable);
    SetTextModes(editable, selectable, false);
    // During construction this runs CDialogText's own version, even if a derived class overrides
    // it. A derived constructor can adjust the finished border afterwards, as CDecimalText does.
    AddFieldBorder();
    SetWholeLines(false);
}

CDialogText::~CDialogText()
{
    m_validateOnLeaving = false;
}

CDialogText* CDialogText::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CDialogText*>(CEditText::IsA(id));
}

void CDialogText::AddFieldBorder()
{
    auto border = std::make_unique<CPaneBorder>(0xF);
    border->SetMargin({-2, -2, 2, 2});
    SetBorder(std::move(border));
}

void CDialogText::SetConstraints(bool required, std::int32_t maxLength)
{
    // Text already in the field is not tested here; the new limits count from the next Validate.
    m_required = required;
    m_maxLength = maxLength;
}

void CDialogText::GetTextString(UString& out)
{
    const std::u16string text = currentText();
    out.assignWide(text.data(), static_cast<std::int64_t>(text.size()));
}

void CDialogText::SetLocked(bool locked)
{
    if (locked) {
        if (WantsClicks()) {
            // Both flags are cleared before the target is moved, so that a dialog looking for the
            // next field no longer finds this one willing.
            SetAcceptsClicks(false);
            SetCanBeTarget(false);
            if (currentCommandTarget() == this) {
                if (CWindow* window = windowOf(*this); window != nullptr)
                    if (auto* dialog = dynamic_cast<CDialog*>(window))
                        dialog->TabToField(true);
                // Still the target when the window is not a dialog or tabbing moved nowhere; the
                // next handler is then asked to take over.
                if (currentCommandTarget() == this)
                    if (CBureaucrat* next = GetNextHandler())
                        next->BecomeTarget(true);
            }
        }
        RefreshBorder();
        return;
    }
    if (!WantsClicks()) {
        bool editable = false;
        bool selectable = false;
        bool styleable = false;
        GetTextModes(editable, selectable, styleable);
        // Unlocking makes the text selectable again and passes the editable mode back as it was,
        // so text that was not editable does not become so.
        SetTextModes(editable, true, styleable);
    }
    RefreshBorder();
}

void CDialogText::SetEnabled(bool enabled)
{
    if (enabled == GetDrawFlag())
        return;
    SetLocked(!enabled);
    // The base version is named because this class's SetDrawFlag calls SetEnabled: with the flag
    // still unchanged, the two would call each other without end.
    CEditText::SetDrawFlag(enabled);
    // The control is a widget with a visibility of its own, so it must follow the flag. The second
    // condition keeps it hidden while the pane itself is not on screen.
    if (QWidget* control = NativeChild())
        control->setVisible(enabled && IsShownOnScreen());
}

void CDialogText::SetBordered(bool bordered)
{
    SetLocked(!bordered);
    if (!bordered) {
        if (GetBorder() != nullptr) {
            // Refreshed while the border still exists; once it is removed there is nothing left
            // that tells which frame has to be redrawn.
            RefreshBorder();
            SetBorder(nullptr);
        }
        return;
    }
    if (GetBorder() == nullptr)
        AddFieldBorder();
    RefreshBorder();
}

void CDialogText::ShowAsField(bool asField)
{
    // Enabling comes first because it unlocks the field; SetBordered(false) must lock it
    // afterwards, or text shown without a border would still take clicks.
    if (!GetDrawFlag())
        SetEnabled(true);
    SetBordered(asField);
}

void CDialogText::SetDrawFlag(bool draw)
{
    // This also unlocks the field, which matters when the draw flag already equals draw and
    // SetEnabled returns at once.
    if (GetBorder() == nullptr)
        SetBordered(true);
    SetEnabled(draw);
}

void CDialogText::Draw(const Rect& area)
{
    if (!GetDrawFlag())
        return;
    if (drawingForPrint())
        printControlText(*this);
    else
        CEditText::Draw(area);
}

std::string CDialogText::DumpText() const
{
    if (QLineEdit* line = LineEdit())
        return line->text().toStdString();
    if (QPlainTextEdit* plain = PlainTextEdit())
        return plain->toPlainText().toStdString();
    return {};
}

std::string CDialogText::DumpMarks() const
{
    std::string marks = m_required ? "required" : "";
    if (m_maxLength != kNoLengthLimit)
        marks += (marks.empty() ? "max=" : " max=") + std::to_string(m_maxLength);
    return marks;
}

bool CDialogText::CanBeTarget() const
{
    if (!CView::CanBeTarget())
        return false;
    Rect aperture;
    GetVisibleArea(aperture);
    if (!aperture.isEmpty())
        return true;
    // Only the immediate enclosure is asked, so a hidden field in a plain pane is refused even if
    // that pane lies in a panorama.
    CView* enclosure = GetEnclosure();
    return enclosure != nullptr && enclosure->IsA(CPanorama::classId()) != nullptr;
}

void CDialogText::HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event)
{
    if (character == kTabCharacter || character == kReturnCharacter) {
        if (CBureaucrat* next = GetNextHandler())
            next->HandleKeyDown(character, keyCode, event);
        return;
    }
    CAbstractText::HandleKeyDown(character, keyCode, event);
    // Looked up after the key was handled, so the test sees the typing state which that key left
    // behind.
    if (CTextEditTask* typing = GetTypingTask(); typing != nullptr && typing->IsTyping())
        NotifyDependents(
            kDialogFieldTyped,
            reinterpret_cast<void*>(static_cast<std::intptr_t>(GetViewID()))); // NOLINT: id as data
}

bool CDialogText::BecomeTarget(bool become)
{
    CWindow* window = windowOf(*this);
    const bool windowVisible = window != nullptr && window->IsVisible();
    // Checked before the base class resigns, so a refusal leaves target, menu and border as they
    // were.
    if (!become && windowVisible && IsActive() && m_validateOnLeaving && !Validate())
        return false;
    if (!CEditText::BecomeTarget(become))
        return false;
    if (windowVisible && window->IsTopLevel())
        if (CBartender* bartender = CBartender::instance()) {
            if (become)
                bartender->EnableMenu(kEditMenu);
            else
                bartender->DisableMenu(kEditMenu);
        }
    CPaneBorder* border = GetBorder();
    CPane* holder = this;
    // A field without a border marks its enclosure's instead, and the pane that owns the border is
    // the one to refresh.
    if (border == nullptr)
        if (auto* enclosure = dynamic_cast<CPane*>(GetEnclosure()); enclosure != nullptr) {
            border = enclosure->GetBorder();
            holder = enclosure;
        }
    if (border != nullptr) {
        border->SetUseColor(!become);
        holder->RefreshBorder();
    }
    return true;
}

bool CDialogText::Validate()
{
    UString text;
    GetTextString(text);
    // Nothing is trimmed, so a single space satisfies a required field.
    if (m_required && text.length() == 0) {
        ShowValidationError(kMsgRequiredField);
        return false;
    }
    if (text.length() > m_maxLength) {
        unsigned char number[kPascalBufferSize];
        copyCToPascal(number, std::to_string(m_maxLength).c_str());
        // With a maximum of 5, "abcdef" has 6 units and fails, and ^1 becomes "5". ^2 is emptied
        // next, as it may still hold the upper bound of an earlier range message.
        copyPascal(dialogParamText(1), number);
        dialogParamText(2)[0] = 0;
        ShowValidationError(kMsgTooManyCharacters);
        return false;
    }
    return true;
}

void CDialogText::ShowValidationError(std::int32_t messageNumber)
{
    SelectAll(true);
    unsigned char message[kPascalBufferSize];
    getCoreString(message, messageNumber);
    for (int n = 0; n < 3; ++n)
        substituteParams(message, dialogParamText(n), n);
    const unsigned char title[1] = {0};
    showMessageBox(message, title, kMessageBoxOk | kMessageBoxExclamation);
    focusControl();
}

void CDialogText::focusControl()
{
    if (QWidget* control = NativeChild(); control != nullptr && control->isVisible())
        control->setFocus(Qt::OtherFocusReason);
}

ClassId CDialogTextFix::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CDialogTextFix::CDialogTextFix(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width,
                               std::int32_t height, std::int32_t h, std::int32_t v, SizingMode hSizing,
                               SizingMode vSizing, bool hScroll, bool vScroll, bool singleLine)
    : CDialogText(enclosure, nextHandler, width, height, h, v, hSizing, vSizing, -1, hScroll, vScroll, false,
                  kNoLengthLimit, true, singleLine)
{
}

CDialogTextFix* CDialogTextFix::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CDialogTextFix*>(CDialogText::IsA(id));
}

void CDialogTextFix::Draw(const Rect& area)
{
    // CDialogText::Draw is passed over because it returns at once when the draw flag is off.
    if (drawingForPrint())
        printControlText(*this);
    else
        CEditText::Draw(area);
}

void CDialogTextFix::SetTextUString(const UString& text)
{
    SetText(text.text().data(), static_cast<std::int32_t>(text.length()));
}

const UString& CDialogTextFix::GetTextUString()
{
    static std::array<UString, 5> buffers;
    static std::uint16_t index = 0;
    // Advanced before use: the first call fills buffer 1, then come 2, 3, 4 and 0, and the sixth
    // call overwrites buffer 1. All fields share this turn, so calls on other fields use it up
    // too.
    index = static_cast<std::uint16_t>((index + 1) % buffers.size());
    UString& buffer = buffers.at(index);
    Handle handle = GetTextHandle();
    const std::u16string text = handle != nullptr ? handleText(handle) : std::u16string();
    buffer.assignWide(text.data(), static_cast<std::int64_t>(text.size()));
    return buffer;
}

} // namespace pelrano
