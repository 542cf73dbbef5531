/*
 * Draws static text: a message looked up by id or, in CTextPane, a text of its own. Draw gets the
 * text through the virtual GetText, so it serves both classes, then selects font and colour in
 * Prepare and hands each line to DrawTextLine. Setters of text and colour redraw a pane that is
 * shown on screen; the other setters only store their value.
 */
#include "framework/views/c_title_pane.h"

#include <cstdio>

#include <QString>

#include "framework/drawing/drawing_text.h"
#include "framework/text/core_message_table.h"
#include "framework/views/view_window.h"
#include "framework/windows/display_scale.h"
#include "framework/windows/pane_redraw.h"
#include "framework/windows/window_object.h"

namespace pelrano {

ClassId CTitlePane::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CTitlePane::CTitlePane(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                       std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing,
                       std::int16_t textId)
    : CPane(enclosure, nextHandler, width, height, h, v, hSizing, vSizing), m_textId(textId)
{
}

CTitlePane* CTitlePane::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CTitlePane*>(CPane::IsA(id));
}

void CTitlePane::SetTextId(std::int16_t id)
{
    if (id == m_textId)
        return;
    m_textId = id;
    if (IsShownOnScreen())
        Refresh();
}

void CTitlePane::SetMargins(std::int16_t horizontal, std::int16_t vertical)
{
    m_hOffset = horizontal;
    m_vOffset = vertical;
}

void CTitlePane::SetColor(const RGBColour& colour)
{
    // Goes through the virtual SetColorValue, so an override of that one sees both kinds of
    // colour.
    SetColorValue(makeColour(colour));
}

void CTitlePane::SetColorValue(ColourValue colour)
{
    m_colour = colour;
    if (IsShownOnScreen())
        redrawThroughEnclosure(*this);
}

void CTitlePane::GetTextRect(Rect& rect) const
{
    GetFrame(rect);
}

void CTitlePane::GetText(UString& text) const
{
    text.clear();
    if (m_textId == 0)
        return;
    // Room for the length byte and up to 255 characters. For a three-letter message, byte 0 is 3
    // and the letters start at byte 1.
    unsigned char message[256];
    getCoreString(message, m_textId);
    text = UString(reinterpret_cast<const char*>(message + 1), message[0]);
}

void CTitlePane::GetTextInset(std::int32_t& h, std::int32_t& v) const
{
    h = 0;
    v = 0;
}

void CTitlePane::Prepare()
{
    if (isPreparedView(this))
        return;
    // Has to come first: the font and colour below are selected in the context that the pane's
    // preparation sets up.
    CPane::Prepare();
    setTextFont(m_fontNumber);
    setTextStyle(m_style);
    setTextSize(m_scaleFont ? scaleToDisplay(m_fontSize) : m_fontSize);
    setForeColor(m_colour);
}

void CTitlePane::UpdateCursor(std::int32_t, std::int32_t, QRegion&)
{
    setArrowCursor();
}

void CTitlePane::DrawTextLine(const std::u16string& line, std::int32_t baseline, std::int32_t left,
                              std::int32_t right)
{
    // Measured in the font now selected, so Prepare must have run.
    const std::int32_t width = textWidth(line);
    if (m_alignment == kAlignCentre) {
        // With left 0, right 200 and width 80 the pen starts at 60. The offsets are not used here,
        // and a line wider than the rectangle starts to the left of it.
        moveTo(left + (right - left - width) / 2, baseline);
    } else if (m_alignment == kAlignRight) {
        // With the same numbers the pen goes to 119; a horizontal offset of 4 then moves it back
        // to 115.
        moveTo(right - width - 1, baseline);
        move(-m_hOffset, -m_vOffset);
    } else {
        // Any alignment value other than centre or right ends up here.
        moveTo(left + 1, baseline);
        move(m_hOffset, m_vOffset);
    }
    drawStringAtPen(line);
}

void CTitlePane::Draw(const Rect&)
{
    UString text;
    GetText(text);
    if (text.isEmpty())
        return;
    Prepare();
    Rect rect;
    GetTextRect(rect);
    // The fill uses the foreground colour, so the text colour has to be selected again before the
    // lines are drawn.
    if (ViewWindow* window = GetWindowHandle(); window != nullptr && window->isTopLevel()) {
        setForeColor(kDialogBackground);
        paintRect(rect);
        setForeColor(m_colour);
    }
    FontMetricsRecord metrics;
    getFontMetrics(metrics);
    Rect frame;
    GetFrame(frame);
    // With top 10, ascent 12, leading 1 and descent 3 the baselines are 23, 39, 55 and so on. They
    // come from the frame, so an override of GetTextRect moves the lines only sideways.
    const std::int32_t first = frame.top + metrics.ascent + metrics.leading;
    const std::int32_t lineHeight = metrics.descent + metrics.ascent + metrics.leading;
    const std::u16string& all = text.text();
    std::size_t start = 0;
    // A line ends at a carriage return, a line feed or the pair of both.
    for (std::int32_t i = 0;; ++i) {
        const std::size_t end = all.find_first_of(u"\r\n", start);
        DrawTextLine(all.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start),
                     first + i * lineHeight, rect.left, rect.right);
        if (end == std::u16string::npos)
            break;
        // For "A\r\nB" the end is 1 and the next start 3. compare stops at the end of the string,
        // so a single return there counts as 1; the start then equals the length, and a last empty
        // line is drawn.
        start = end + (all.compare(end, 2, u"\r\n") == 0 ? 2 : 1);
    }
    setTextStyle(0);
    setForeColor(0);
}

ClassId CTextPane::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CTextPane::CTextPane(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                     std::int32_t h, std::int32_t v, SizingMode hSizing, SizingMode vSizing)
    : CTitlePane(enclosure, nextHandler, width, height, h, v, hSizing, vSizing, 0)
{
}

CTextPane* CTextPane::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CTextPane*>(CTitlePane::IsA(id));
}

void CTextPane::GetText(UString& text) const
{
    // Setting an empty text brings back the message of the text id, and leaves the pane blank only
    // when that id is 0 or its message is empty.
    if (m_text.isEmpty())
        CTitlePane::GetText(text);
    else
        text = m_text;
}

std::string CTextPane::DumpText() const
{
    UString text;
    GetText(text);
    return QString::fromStdU16String(text.text()).toStdString();
}

std::string CTextPane::DumpMarks() const
{
    const ColourValue colour = GetColorValue();
    // The mark takes 14 characters and the terminator, with two hex digits per colour part.
    char mark[16];
    std::snprintf(mark, sizeof mark, "colour=#%02X%02X%02X", redOf(colour), greenOf(colour), blueOf(colour));
    return mark;
}

void CTextPane::SetText(const UString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    if (IsShownOnScreen())
        redrawThroughEnclosure(*this);
}

void CTextPane::SetTextC(const char* text)
{
    SetText(UString(text != nullptr ? text : ""));
}

void CTextPane::SetTextP(const unsigned char* text)
{
    // The first byte is the length, so at most 255 characters follow; null becomes an empty text.
    SetText(text != nullptr ? UString(reinterpret_cast<const char*>(text + 1), text[0]) : UString());
}

} // namespace pelrano
