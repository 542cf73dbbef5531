/*
 * Gives a text pane character styles by writing formats into the QTextEdit beneath it. The font,
 * face and size setters end in ApplyStyle; with the caret at 0 they first change the pane's own
 * font through CEditText as well. Reading a style starts from the base class's answer and lays
 * over it what the selection agrees on. Undo does not reverse commands: the style task saves the
 * formats of the selected range before and after its command and puts one of the two states back.
 */
#include "framework/text/c_style_text.h"

#include <algorithm>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "framework/drawing/drawing_text.h"
#include "framework/loop/c_task.h"
#include "framework/text/rich_text_format.h"

namespace pelrano {

namespace {

// A style command of a styled pane. Font, face and size changes are undone by putting back
// each run's format (turning a face over again would not give back a mixed range, nor a face
// that was there before); alignment and spacing as on any text pane.
class CStyleTextTask final : public CTextStyleTask {
public:
    CStyleTextTask(CStyleText& pane, std::int32_t command, std::int16_t undoTextIndex)
        : CTextStyleTask(pane, command, undoTextIndex), m_pane(pane)
    {
    }

    // The two snapshots must enclose the base command; the second lets a redo put the result back
    // without running the command again.
    void Do() override
    {
        m_before = m_pane.SaveStyles();
        CTextStyleTask::Do();
        m_after = m_pane.SaveStyles();
    }

    // Serves both directions: once CTask::Undo has run, IsUndone tells which snapshot to put back.
    void Undo() override
    {
        if ((GetChangedKind() & (kRichFont | kRichStyle | kRichSize)) == 0) {
            CTextStyleTask::Undo();
            return;
        }
        // CTextStyleTask::Undo is passed over, because the snapshots do its work here.
        CTask::Undo();
        // The task holds only a reference to the pane, so this test has to come before m_pane is
        // used.
        if (IsPaneGone())
            return;
        m_pane.Prepare();
        m_pane.RestoreStyles(IsUndone() ? m_before : m_after);
    }

private:
    CStyleText& m_pane;
    StyledRangeState m_before;
    StyledRangeState m_after;
};

} // namespace

const char* richEditClassName()
{
    return kRichEditClassName;
}

ClassId CStyleText::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CStyleText::CStyleText(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                       std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing,
                       std::int16_t lineWidth, bool hScroll, bool vScroll, bool singleLine)
    : CEditText(enclosure, nextHandler, width, height, h, v, hSizing, vSizing, lineWidth, hScroll, vScroll,
                singleLine, richEditClassName())
{
    // Done here because virtual calls made while the CEditText constructor runs do not reach this
    // class. The bounds come last, so that they are worked out under the new settings.
    SetFixedLineHeights(false);
    if (GetEnclosure() != nullptr) {
        SetUnitSize(1, 1);
        SetWholeLines(false);
        AdjustBounds();
    }
}

CStyleText::~CStyleText() = default;

CStyleText* CStyleText::IsA(ClassId id)
{
    // The cast down relies on the base class answering with this same object or null.
    return id == classId() ? this : static_cast<CStyleText*>(CEditText::IsA(id));
}

QTextEdit* CStyleText::TextEdit() const
{
    // Null when the widget is gone or is not a QTextEdit; callers test for it.
    return qobject_cast<QTextEdit*>(NativeChild());
}

void CStyleText::ApplyStyle(std::uint32_t mode, const TextStyleRecord& record, std::int32_t scope,
                            bool keepLayout, std::int32_t redraw)
{
    Prepare();
    QTextEdit* edit = TextEdit();
    if (edit == nullptr)
        return;
    // Any scope other than kStyleAllText means the selection.
    const bool toDefault = scope == kStyleAllText;
    const std::uint32_t fields = mode & (kRichFont | kRichStyle | kRichSize | kRichColour);
    // The format routine turns style bits over, so an exact style needs a clean start: italic
    // asked for on bold text would otherwise give bold italic, and bold on bold text would give
    // plain. A style of 0 clears by itself and needs no first pass.
    if ((fields & kRichStyle) != 0 && (mode & kStyleToggle) == 0 && record.style != 0) {
        // Exactly these bits: clear every style, then turn the wanted ones on.
        setRichTextFormat(kRichStyle, TextStyleRecord{}, *edit, toDefault);
    }
    setRichTextFormat(fields, record, *edit, toDefault);
    if (!keepLayout) {
        // New fonts or sizes can change line heights; setting the present values again makes the
        // pane work out its aperture and bounds anew.
        SetSpacing(GetSpacing());
        SetWholeLines(GetWholeLines());
    }
    if (redraw != 0)
        Refresh();
}

namespace {

// A selection that starts at 0 does not count; both ends must be 0.
bool caretAtStart(CAbstractText& pane)
{
    std::int32_t s = 0;
    std::int32_t e = 0;
    pane.GetSelection(s, e);
    return s == 0 && e == 0;
}

} // namespace

void CStyleText::SetFontNumber(std::int16_t number)
{
    // At the start of the text both steps run: the pane's font changes, then the format at the
    // caret.
    if (caretAtStart(*this))
        CEditText::SetFontNumber(number);
    TextStyleRecord record;
    record.fontNumber = number;
    ApplyStyle(kRichFont, record, kStyleSelection, false, 1);
}

void CStyleText::SetFontStyle(std::int16_t styleBits)
{
    TextStyleRecord record;
    record.style = styleBits;
    if (!caretAtStart(*this)) {
        // Without the toggle bit, 0 is taken as an exact style and clears the faces; other bits
        // turn over.
        ApplyStyle(kRichStyle | (styleBits != 0 ? kStyleToggle : 0), record, kStyleSelection, false, 0);
        return;
    }
    // The caret's style reads the pane's font: turn the bits over before that font changes.
    if (styleBits != 0) {
        TextStyleRecord current;
        GetStyle(kRichStyle, current);
        // With bold and italic on and bold asked for, this leaves italic.
        record.style = static_cast<std::int16_t>(current.style ^ styleBits);
    }
    CEditText::SetFontStyle(record.style);
    // The record already holds the resulting style, so it is set exactly; toggling here would turn
    // the bits over a second time.
    ApplyStyle(kRichStyle, record, kStyleSelection, false, 0);
}

void CStyleText::SetFontSize(std::int16_t size)
{
    if (caretAtStart(*this))
        CEditText::SetFontSize(size);
    TextStyleRecord record;
    record.size = size;
    ApplyStyle(kRichSize, record, kStyleSelection, false, 1);
}

void CStyleText::SetSpacing(std::int32_t)
{
    // The command is ignored. ApplyStyle and RestoreStyles call this to renew the layout after
    // formats change.
    SetWholeLines(GetWholeLines());
    CalcAperture();
    AdjustBounds();
}

void CStyleText::GetStyle(std::int32_t mode, TextStyleRecord& style)
{
    CEditText::GetStyle(mode, style);
    const QTextEdit* edit = TextEdit();
    if (edit == nullptr)
        return;
    std::uint32_t mask =
        static_cast<std::uint32_t>(mode) & (kRichFont | kRichStyle | kRichSize | kRichColour);
    TextStyleRecord read;
    // The mask comes back with only the fields on which the selection agrees. If it mixes sizes 12
    // and 18, the size bit is gone and the base class's size stands.
    getRichTextFormat(mask, read, *edit);
    // A face outside the font list gives no positive number, and the pane's font number is kept.
    if ((mask & kRichFont) != 0 && read.fontNumber > 0)
        style.fontNumber = read.fontNumber;
    if ((mask & kRichStyle) != 0)
        style.style = read.style;
    if ((mask & kRichSize) != 0)
        style.size = read.size;
    if ((mask & kRichColour) != 0)
        style.colour = read.colour;
}

std::unique_ptr<CTask> CStyleText::MakeStyleTask(std::int32_t command)
{
    return std::make_unique<CStyleTextTask>(*this, command, static_cast<std::int16_t>(kTextUndoBase + 5));
}

StyledRangeState CStyleText::SaveStyles()
{
    StyledRangeState state;
    state.baseFont = baseFont();
    GetSelection(state.selStart, state.selEnd);
    const QTextEdit* edit = TextEdit();
    if (edit == nullptr)
        return state;
    // A bare caret yields no runs, so its typing format is all there is to save of its style.
    state.typing = edit->currentCharFormat();
    const std::int32_t start = state.selStart;
    const std::int32_t end = state.selEnd;
    for (QTextBlock block = edit->document()->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Fragments are cut to the selection: for 4 to 10, fragments at 0 of length 6 and at 6
            // of length 8 give runs at 4 of length 2 and at 6 of length 4.
            const std::int32_t from = std::max<std::int32_t>(fragment.position(), start);
            const std::int32_t to = std::min<std::int32_t>(fragment.position() + fragment.length(), end);
            if (from < to)
                state.runs.push_back({from, to - from, fragment.charFormat()});
        }
    }
    return state;
}

void CStyleText::RestoreStyles(const StyledRangeState& state)
{
    QTextEdit* edit = TextEdit();
    if (edit == nullptr)
        return;
    // The pane's font goes first, so that the saved runs are laid over it and not the other way
    // round.
    if (!(baseFont() == state.baseFont))
        setBaseFont(state.baseFont);
    const std::int32_t length = GetLength();
    for (const StyledRangeState::Run& run : state.runs) {
        // The text may be shorter than when the state was saved: runs past its end are skipped,
        // and one that crosses it is cut, so a run at 6 of length 4 covers 6 to 8 in a text of 8.
        if (run.start >= length)
            continue;
        QTextCursor cursor(edit->document());
        cursor.setPosition(run.start);
        cursor.setPosition(std::min(run.start + run.length, length), QTextCursor::KeepAnchor);
        // Replaces the whole format instead of merging, so properties the command added disappear.
        cursor.setCharFormat(run.format);
    }
    SetSelection(state.selStart, state.selEnd, false);
    // Comes after SetSelection, because moving the cursor makes Qt take the typing format from the
    // text around it.
    if (state.selStart == state.selEnd)
        edit->setCurrentCharFormat(state.typing);
    SetSpacing(GetSpacing());
    Refresh();
    RefreshBorder();
}

} // namespace pelrano
