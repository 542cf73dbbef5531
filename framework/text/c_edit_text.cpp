/*
 * Backs a text pane with a Qt edit widget: the widget holds the text, selection and caret, while
 * the pane keeps the font, alignment and background that it pushes to the widget. Input for the
 * widget passes through an event filter to the pane first. Text changes check the length limit, go
 * to the widget, then recompute the pane's bounds, because line count and width come from the
 * widget. Font changes update m_font and then applyFont, and moves or resizes end in
 * PlaceNativeControl so that the widget follows the frame. Methods that need the widget cope with
 * its absence by doing nothing or giving a neutral result.
 */
#include "framework/text/c_edit_text.h"

#include <algorithm>
#include <cstdlib>

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "core/errors/c_exception.h"
#include "framework/drawing/drawing_context.h"
#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"
#include "framework/loop/tick_clock.h"
#include "framework/text/edit_widget.h"
#include "framework/text/text_clipboard.h"
#include "framework/windows/display_scale.h"
#include "framework/windows/window_canvas.h"

namespace pelrano {

// Sends the widget's input through the framework first (CEditText::filterInput).
class EditInputFilter : public QObject {
public:
    // The parent is the widget being filtered, so Qt deletes the filter together with it.
    EditInputFilter(CEditText& pane, QObject* parent) : QObject(parent), m_pane(pane) {}
    // Returning true stops the event here; false lets it go on to the widget.
    bool eventFilter(QObject* watched, QEvent* event) override { return m_pane.filterInput(watched, event); }

private:
    // Held by reference, so the pane must outlive the filter.
    CEditText& m_pane;
};

namespace {

// Describes a Qt font as a FontRecord. The height is stored negative, meaning a character size in
// pixels, and is read through QFontInfo because QFont itself reports no pixel size for a font set
// in points. Weight becomes either 700 or 400, the values GetStyle and SetFontStyle work with.
FontRecord recordOfFont(const QFont& font)
{
    FontRecord record;
    record.faceName = font.family().toStdString();
    record.height = -QFontInfo(font).pixelSize();
    record.weight = font.bold() ? 700 : 400;
    record.italic = font.italic();
    record.underline = font.underline();
    record.quality = kProofQuality;
    return record;
}

} // namespace

ClassId CEditText::classId()
{
    // Registered on the first call; later calls return the same id.
    static const ClassId id = registerClassId();
    return id;
}

// The order matters: the font is taken from the current drawing context before the widget is made,
// so that MakeNativeControl can apply it, and the whole-lines rule and the bounds come after,
// since both need line heights measured from the widget.
CEditText::CEditText(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                     std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing,
                     std::int16_t lineWidth, bool hScroll, bool vScroll, bool singleLine,
                     const char* className)
    : CAbstractText(enclosure, nextHandler, width, height, h, v, hSizing, vSizing, lineWidth, hScroll,
                    vScroll),
      m_className(className != nullptr ? className : kPlainEditClassName), m_singleLine(singleLine)
{
    if (DrawingContext* context = drawingState().context)
        m_font = context->font();
    MakeNativeControl();
    SetWholeLines(true);
    AdjustBounds();
    SetRepaintWholeOnResize(lineWidth <= 0);
    PlaceNativeControl();
}

CEditText::~CEditText()
{
    // The widget goes first, while the pane its event filter refers to still has its members.
    m_edit.reset();
    disposeHandle(m_textHandle);
}

CEditText* CEditText::IsA(ClassId id)
{
    // The base returns this object or null, so the downcast is valid in both cases.
    return id == classId() ? this : static_cast<CEditText*>(CAbstractText::IsA(id));
}

// Null unless both the wrapper and its Qt widget exist, so callers need a single check before
// using either.
EditWidget* CEditText::editWidget() const
{
    return m_edit != nullptr && m_edit->widget() != nullptr ? m_edit.get() : nullptr;
}

QWidget* CEditText::control() const
{
    return m_edit != nullptr ? m_edit->widget() : nullptr;
}

// Null when there is no widget or it is of another kind; the same holds for PlainTextEdit.
QLineEdit* CEditText::LineEdit() const
{
    return qobject_cast<QLineEdit*>(control());
}

QPlainTextEdit* CEditText::PlainTextEdit() const
{
    return qobject_cast<QPlainTextEdit*>(control());
}

// Gives the text of a QPlainTextEdit only; with another kind of widget the result is empty.
std::string CEditText::DumpText() const
{
    const QPlainTextEdit* plain = PlainTextEdit();
    return plain != nullptr ? plain->toPlainText().toStdString() : std::string();
}

// Builds the widget and brings it in line with the pane's state. The rich class name wins over
// m_singleLine when the kind is chosen, and lines wrap only in a multi-line pane without
// horizontal scrolling.
void CEditText::MakeNativeControl()
{
    const bool styled = m_className == kRichEditClassName;
    const EditWidget::Kind kind = styled         ? EditWidget::Kind::styled
                                  : m_singleLine ? EditWidget::Kind::singleLine
                                                 : EditWidget::Kind::plain;
    const bool wrap = !HasHorizontalScroll() && !m_singleLine;
    std::unique_ptr<EditWidget> made =
        EditWidget::make(kind, canvas(), wrap, HasHorizontalScroll(), HasVerticalScroll(), kEditTextLimit);
    auto* filter = new EditInputFilter(*this, made->widget());
    made->widget()->installEventFilter(filter);
    // The mouse surface can be a different widget from the one that takes keys; it then needs the
    // filter too, or mouse events would bypass the pane.
    if (made->mouseSurface() != made->widget())
        made->mouseSurface()->installEventFilter(filter);
    // Must come before the font, alignment and colour calls below, which reach the widget through
    // m_edit.
    m_edit = std::move(made);
    QWidget* widget = m_edit->widget();
    // Without a font from a drawing context, the pane adopts the widget's own font, so that m_font
    // describes what is on view.
    if (m_font.faceName.empty())
        m_font = recordOfFont(widget->font());
    else
        applyFont();
    SetAlignmentStyle(m_alignmentStyle);
    PrepareColors();
    widget->setVisible(IsShownOnScreen());
}

// Only pushes m_font to the widget. Line heights may change with it, so callers refresh the bounds
// themselves where needed.
void CEditText::applyFont()
{
    if (QWidget* widget = control())
        widget->setFont(toQFont(m_font));
}

void CEditText::setBaseFont(const FontRecord& font)
{
    m_font = font;
    applyFont();
    AdjustBounds();
}

void CEditText::FitWidgetToInterior(QWidget& widget)
{
    Rect interior;
    GetInterior(interior);
    // Widget geometry is relative to the parent widget, so the interior is converted from frame to
    // window coordinates first.
    FrameToWindowRect(interior);
    widget.setGeometry(interior.toQRect());
}

// Moves the widget over the pane's interior and above its siblings. It shows the widget when the
// pane is on screen but never hides it.
void CEditText::PlaceNativeControl()
{
    QWidget* widget = control();
    if (widget == nullptr)
        return;
    FitWidgetToInterior(*widget);
    if (IsShownOnScreen())
        widget->show();
    widget->raise();
}

void CEditText::AdjustBounds()
{
    std::int16_t unitH = 1;
    std::int16_t unitV = 1;
    GetUnitSize(unitH, unitV);
    const std::int32_t width = control() != nullptr ? control()->width() : 0;
    // Rounds up so that a partly filled unit still counts: a width of 100 with units of 8 gives
    // 107 / 8 = 13.
    const std::int32_t units = unitH > 0 ? (width + unitH - 1) / unitH : width;
    SetBounds({0, 0, units, GetLinesHeight(0, 32766)});
}

// Kind 2 is left, 3 is right and any other value is centred.
void CEditText::SetAlignmentStyle(std::int16_t kind)
{
    m_alignmentStyle = kind;
    // The widget realigns in place: nothing is made again, so text, fonts and styles stay.
    if (EditWidget* edit = editWidget())
        edit->setAlignment(kind == 2 ? Qt::AlignLeft : kind == 3 ? Qt::AlignRight : Qt::AlignHCenter);
    Refresh();
}

void CEditText::SetAlignment(std::int32_t command)
{
    m_alignment = command;
    // Command 40 becomes kind 3 (right), 42 becomes kind 1 (centred), and the rest, 41 included,
    // kind 2 (left).
    SetAlignmentStyle(command == 40 ? 3 : command == 42 ? 1 : 2);
}

// The command is not used: the call only recomputes what depends on line height. The font setters
// rely on this after changing the font. Setting whole-lines mode to its present value applies its
// rule again with the new heights.
void CEditText::SetSpacing(std::int32_t)
{
    Refresh();
    RefreshBorder();
    SetWholeLines(GetWholeLines());
    AdjustBounds();
    Refresh();
}

std::u16string CEditText::currentText() const
{
    EditWidget* edit = editWidget();
    return edit != nullptr ? edit->text().toStdU16String() : std::u16string();
}

std::int32_t CEditText::GetLength()
{
    EditWidget* edit = editWidget();
    return edit != nullptr ? edit->length() : 0;
}

// Raises kTextTooLongError when the text would grow past kEditTextLimit; a length equal to the
// limit passes. With replacesSelection the selected units are subtracted: 20 units with 5 selected
// and 8 added gives 23. Call it before changing the text, so that a failure leaves the text as it
// was.
void CEditText::CheckRoom(std::int32_t count, bool replacesSelection)
{
    // Added in 64 bits, so that a huge count cannot overflow and slip under the limit.
    std::int64_t n = static_cast<std::int64_t>(GetLength()) + count;
    if (replacesSelection) {
        std::int32_t s = 0;
        std::int32_t e = 0;
        GetSelection(s, e);
        n -= std::max<std::int32_t>(e - s, 0);
    }
    if (n > kEditTextLimit)
        throwFailureCode(kTextTooLongError);
}

void CEditText::SetText(const char16_t* characters, std::int32_t length)
{
    if (!onMainThread() || editWidget() == nullptr)
        return;
    length = std::max<std::int32_t>(length, 0);
    // The whole text is replaced, so only the difference counts: with 30 units present and 50
    // coming in, 30 + 20 = 50 is tested against the limit.
    CheckRoom(length - GetLength(), false);
    const QString text = characters != nullptr ? QString::fromUtf16(characters, length) : QString();
    Prepare();
    PrepareColors();
    if (EditWidget* edit = editWidget())
        edit->setText(text);
    AdjustBounds();
    Refresh();
}

// The handle is made on the first call and reused after that, so the next call overwrites what an
// earlier caller saw. The pane disposes of it in its destructor; callers must not.
Handle CEditText::GetTextHandle()
{
    const std::u16string text = currentText();
    if (m_textHandle == nullptr)
        m_textHandle = newTextHandle(text);
    else
        setHandleText(m_textHandle, text);
    return m_textHandle;
}

Handle CEditText::CopyTextRange(std::int32_t start, std::int32_t end)
{
    const std::u16string text = currentText();
    // An end past the text is cut back: with 10 units, [7, 20) copies 3. A reversed range gives an
    // empty handle.
    end = std::min<std::int32_t>(end, static_cast<std::int32_t>(text.size()));
    start = std::max<std::int32_t>(start, 0);
    const std::int32_t n = std::max<std::int32_t>(end - start, 0);
    return newTextHandle(
        std::u16string_view(text).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(n)));
}

// Both ends are forced into the text, and the end is never before the start, so a reversed range
// such as [5, 3) becomes an insertion at 5. It checks no length limit; callers do that first.
void CEditText::replaceRange(std::int32_t start, std::int32_t end, std::u16string_view text)
{
    const std::int32_t length = GetLength();
    start = std::clamp<std::int32_t>(start, 0, length);
    end = std::clamp<std::int32_t>(end, start, length);
    if (EditWidget* edit = editWidget())
        edit->replace(start, end, QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

void CEditText::InsertText(const char16_t* characters, std::int32_t count, bool redraw)
{
    if (!onMainThread() || editWidget() == nullptr)
        return;
    CheckRoom(count, false);
    Prepare();
    std::u16string text(characters != nullptr ? characters : u"",
                        characters != nullptr ? std::max(count, 0) : 0);
    // A single trailing terminator counted in by the caller is dropped, so it does not end up in
    // the text.
    if (!text.empty() && text.back() == u'\0')
        text.pop_back();
    // Empty text leaves the selection as it is instead of deleting it.
    if (!text.empty()) {
        std::int32_t s = 0;
        std::int32_t e = 0;
        GetSelection(s, e);
        replaceRange(std::max(s, 0), std::max(e, std::max(s, 0)), text);
    }
    AdjustBounds();
    if (redraw)
        Refresh();
}

// Cut is a copy followed by the same deletion as clear, all on the selection read once at the
// start. Other commands change no text but still refresh the bounds and scroll to the caret.
void CEditText::DoEditCommand(std::int32_t command)
{
    Prepare();
    std::int32_t s = 0;
    std::int32_t e = 0;
    GetSelection(s, e);
    if (command == kCutCommand || command == kCopyCommand) {
        Handle copied = CopyTextRange(s, e);
        writeClipboardText(handleText(copied));
        // CopyTextRange hands over ownership, so the handle is freed once its text is on the
        // clipboard.
        disposeHandle(copied);
    }
    if (command == kCutCommand || command == kClearCommand)
        replaceRange(s, e, {});
    if (command == kPasteCommand) {
        std::u16string pasted;
        readClipboardText(pasted);
        // The control holds no NUL: a terminator or a stray NUL on the clipboard is dropped.
        std::erase(pasted, u'\0');
        // Runs after the NULs are removed, so they do not count toward the limit, and before the
        // selection is replaced.
        CheckRoom(static_cast<std::int32_t>(pasted.size()), true);
        if (!pasted.empty())
            replaceRange(s, e, pasted);
    }
    AdjustBounds();
    ScrollToSelection();
}

void CEditText::SetSelection(std::int32_t start, std::int32_t end, bool)
{
    EditWidget* edit = editWidget();
    if (edit == nullptr)
        return;
    Prepare();
    const std::int32_t length = GetLength();
    start = std::clamp<std::int32_t>(start, 0, length);
    // A negative end means the end of the text: with 12 units, (3, -1) selects 3 to 12.
    end = std::clamp<std::int32_t>(end < 0 ? length : end, 0, length);
    edit->setSelection(start, end);
}

void CEditText::GetSelection(std::int32_t& start, std::int32_t& end)
{
    // Both are zeroed first, so without a widget the caller gets an empty selection at the start.
    start = end = 0;
    if (EditWidget* edit = editWidget())
        edit->selection(start, end);
}

std::int32_t CEditText::GetNumLines()
{
    EditWidget* edit = editWidget();
    return edit != nullptr ? edit->lineCount() : 1;
}

std::int32_t CEditText::GetTextHeight()
{
    EditWidget* edit = editWidget();
    if (edit == nullptr || edit->widget() == nullptr)
        return 0;
    // A pane not yet shown has not placed its widget: the lines wrap at the interior's width.
    FitWidgetToInterior(*edit->widget());
    return edit->contentHeight();
}

std::int32_t CEditText::GetLineOfChar(std::int32_t index)
{
    EditWidget* edit = editWidget();
    return edit != nullptr ? edit->lineOfChar(std::clamp<std::int32_t>(index, 0, GetLength())) : 0;
}

void CEditText::GetFontInfo(FontMetricsRecord& info)
{
    QWidget* widget = control();
    if (widget == nullptr)
        return;
    const QFont font = widget->font();
    const QFontMetrics metrics(font);
    info.descent = metrics.descent();
    info.ascent = metrics.ascent();
    // The part of the line height beyond the character size, never negative: ascent 12, descent 4
    // and pixel size 13 give 3.
    info.leading = std::max(metrics.ascent() + metrics.descent() - QFontInfo(font).pixelSize(), 0);
    info.widMax = metrics.maxWidth();
}

std::int32_t CEditText::GetLinesHeight(std::int32_t first, std::int32_t last)
{
    first = std::max(first, 1);
    last = std::min(last, GetNumLines());
    if (last < first || control() == nullptr)
        return 0;
    FontMetricsRecord info;
    GetFontInfo(info);
    return (last - first + 1) * (info.ascent + info.descent);
}

std::int32_t CEditText::GetCharAtPoint(const Point& point)
{
    Rect frame;
    GetFrame(frame);
    EditWidget* edit = editWidget();
    // The widget counts from its own corner, so the frame's corner is subtracted here and added
    // back in GetCharPosition: with a frame left of 10, h 25 becomes 15.
    return edit != nullptr ? edit->charAt(QPoint(point.h - frame.left, point.v - frame.top)) : 0;
}

void CEditText::GetCharPosition(std::int32_t index, Point& point)
{
    Rect frame;
    GetFrame(frame);
    point = {frame.left, frame.top};
    index = std::clamp<std::int32_t>(index, 0, GetLength());
    if (EditWidget* edit = editWidget()) {
        const QPoint at = edit->charPosition(index);
        point = {frame.left + at.x(), frame.top + at.y()};
    }
}

// Reports the pane's one font, so the mode makes no difference. Bold is recognised by a weight of
// exactly 700, the value the font setters store.
void CEditText::GetStyle(std::int32_t, TextStyleRecord& style)
{
    style.fontNumber = GetFontNumber();
    style.style = static_cast<std::int16_t>((m_font.weight == 700 ? kStyleBold : 0) |
                                            (m_font.italic ? kStyleItalic : 0) |
                                            (m_font.underline ? kStyleUnderline : 0));
    style.size = GetFontSize();
    style.colour = 0;
}

// Selects the position for the time of the query and then puts the user's selection back.
void CEditText::GetStyleAt(std::int32_t position, TextStyleRecord& style)
{
    std::int32_t s = 0;
    std::int32_t e = 0;
    GetSelection(s, e);
    SetSelection(position, position, false);
    GetStyle(15, style);
    SetSelection(s, e, false);
}

void CEditText::SetFontNumber(std::int16_t number)
{
    m_font.faceName = fontNameOfNumber(number);
    applyFont();
    SetSpacing(50);
    AdjustBounds();
    Refresh();
    RefreshBorder();
}

std::int16_t CEditText::GetFontNumber()
{
    // A name the font list does not have is reported as number 0.
    return static_cast<std::int16_t>(std::max<std::int32_t>(fontNumberOfName(m_font.faceName), 0));
}

void CEditText::SetFontByName(const unsigned char* name)
{
    if (name == nullptr)
        return;
    // The first byte is the length and the characters follow without a terminator. The name is
    // taken as given, without a lookup in the font list.
    m_font.faceName.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    applyFont();
}

void CEditText::SetFontStyle(std::int16_t styleBits)
{
    m_font.weight = (styleBits & kStyleBold) != 0 ? 700 : 400;
    if ((styleBits & kStyleBold) != 0)
        m_font.width = 0;
    m_font.italic = (styleBits & kStyleItalic) != 0;
    m_font.underline = (styleBits & kStyleUnderline) != 0;
    m_font.strikeOut = false;
    applyFont();
    AdjustBounds();
    Refresh();
    RefreshBorder();
}

void CEditText::SetFontSize(std::int16_t size)
{
    // Negative as in recordOfFont, where the sign marks a character size; GetFontSize drops the
    // sign again.
    m_font.height = -size;
    m_font.width = 0;
    applyFont();
    AdjustBounds();
    PlaceNativeControl();
    SetSpacing(50);
}

std::int16_t CEditText::GetFontSize()
{
    return static_cast<std::int16_t>(scaleFromDisplay(std::abs(m_font.height)));
}

void CEditText::SetTextModes(bool editable, bool selectable, bool styleable)
{
    CAbstractText::SetTextModes(editable, selectable, styleable);
    // Reads the mode back from the base class instead of using the parameter, because a pane that
    // is not selectable is not editable either, even when editable was passed as true.
    if (EditWidget* edit = editWidget())
        edit->setReadOnly(!IsEditable());
    PrepareColors();
}

void CEditText::SetBackgroundColor(std::uint32_t rgb)
{
    m_background = rgb;
    PrepareColors();
}

// Rebuilds the widget's palette from the background, the click mode and m_showsSelection, so each
// method that changes one of these calls it again.
void CEditText::PrepareColors()
{
    QWidget* widget = control();
    if (widget == nullptr)
        return;
    QPalette palette = widget->palette();
    const std::uint32_t rgb = m_background;
    // Red is in the low byte and blue in the third: 0x0000FF is pure red.
    QColor colour(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>((rgb >> 16) & 0xFF));
    // A white pane that takes no clicks blends into its parent by using the window colour, as a
    // static label does. Another background colour is kept.
    if (!WantsClicks() && rgb == 0xFFFFFF && widget->parentWidget() != nullptr)
        colour = widget->parentWidget()->palette().color(QPalette::Window);
    palette.setColor(QPalette::Base, colour);
    // As on the desktop, a field that is not the target keeps its selection but hides it: the
    // one selection on view shows where typing goes.
    const QPalette standard = QGuiApplication::palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        // The selection is hidden by painting its highlight in the background colour and its text
        // in the normal text colour.
        palette.setColor(group, QPalette::Highlight,
                         m_showsSelection ? standard.color(group, QPalette::Highlight) : colour);
        palette.setColor(group, QPalette::HighlightedText,
                         m_showsSelection ? standard.color(group, QPalette::HighlightedText)
                                          : palette.color(group, QPalette::Text));
    }
    widget->setPalette(palette);
}

bool CEditText::BecomeTarget(bool become)
{
    // When the base class refuses, neither the colours nor the keyboard focus change.
    if (!CAbstractText::BecomeTarget(become))
        return false;
    m_showsSelection = become;
    PrepareColors();
    QWidget* widget = control();
    if (widget == nullptr)
        return true;
    if (become) {
        if (WantsClicks() && IsActive())
            widget->setFocus(Qt::OtherFocusReason);
    } else if (widget->hasFocus() && widget->parentWidget() != nullptr) {
        // Focus moves to the parent only if this widget still has it, so a widget that has already
        // taken the focus keeps it.
        widget->parentWidget()->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

void CEditText::Show()
{
    if (!onMainThread())
        return;
    CAbstractText::Show();
    // Follows the base call, because the widget is shown only once the pane counts as shown on
    // screen.
    PlaceNativeControl();
}

void CEditText::Hide()
{
    if (!onMainThread())
        return;
    CAbstractText::Hide();
}

void CEditText::Activate()
{
    CAbstractText::Activate();
    Prepare();
}

void CEditText::Deactivate()
{
    CAbstractText::Deactivate();
}

void CEditText::HandleClick(const EventRecord& event, std::int32_t, std::int32_t, std::uint32_t,
                            std::uint32_t)
{
    // Records a mouse-up at the current tick, made from the click itself, so that the framework's
    // last mouse-up belongs to this click. SelectionChanged then ends an open typing run.
    EventRecord up = event;
    up.what = kMouseUpEvent;
    up.when = tickCount();
    setLastMouseUp(up);
    SelectionChanged();
}

void CEditText::Offset(std::int32_t dh, std::int32_t dv, bool redraw)
{
    CAbstractText::Offset(dh, dv, redraw);
    // The widget is placed in window coordinates and does not move with the pane by itself.
    PlaceNativeControl();
}

void CEditText::ChangeSize(const Rect& delta, bool redraw)
{
    CAbstractText::ChangeSize(delta, redraw);
    PlaceNativeControl();
}

void CEditText::ResizeFrame(const Rect& delta)
{
    CAbstractText::ResizeFrame(delta);
    // Must precede AdjustBounds, which reads the widget's new width.
    PlaceNativeControl();
    AdjustBounds();
}

void CEditText::SetAcceptsClicks(bool wants)
{
    CAbstractText::SetAcceptsClicks(wants);
    // Whether the pane takes clicks decides its background colour.
    PrepareColors();
}

void CEditText::Draw(const Rect&)
{
    // The widget paints its own text, so the pane only asks it to repaint.
    if (QWidget* widget = control())
        widget->update();
}

void CEditText::ScrollToSelection()
{
    if (EditWidget* edit = editWidget())
        edit->ensureCaretVisible();
}

} // namespace pelrano
