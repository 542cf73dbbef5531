/*
 * Selects a text font, size and style around drawing and can put the earlier ones back.
 * SetTextInfo stores the wanted values; Save, with the flag on, first records what the drawing
 * context has and then selects the wanted values; Restore selects the recorded ones. Save has to
 * run before Restore, because the saved fields start at 0.
 */
#include "framework/views/c_text_environs.h"

#include <cstdlib>

#include "framework/drawing/drawing_context.h"
#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"
#include "framework/windows/display_scale.h"

namespace pelrano {

ClassId CTextEnvirons::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CTextEnvirons::CTextEnvirons(bool saveFlag) : m_saveFlag(saveFlag)
{
}

// The base is default-constructed, not copied; Copy passes the rest of the chain on through
// copyRestInto.
CTextEnvirons::CTextEnvirons(const CTextEnvirons& other)
    : CEnvironment(), m_font(other.m_font), m_size(other.m_size), m_style(other.m_style),
      m_mode(other.m_mode), m_savedFont(other.m_savedFont), m_savedSize(other.m_savedSize),
      m_savedStyle(other.m_savedStyle), m_savedMode(other.m_savedMode), m_saveFlag(other.m_saveFlag)
{
}

CTextEnvirons* CTextEnvirons::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CTextEnvirons*>(CEnvironment::IsA(id));
}

std::unique_ptr<CEnvirons> CTextEnvirons::Copy() const
{
    auto copy = std::make_unique<CTextEnvirons>(*this);
    copyRestInto(*copy);
    return copy;
}

void CTextEnvirons::Save()
{
    CEnvironment::Save();
    DrawingContext* context = drawingState().context;
    if (context == nullptr)
        return;
    if (m_saveFlag) {
        const FontRecord& font = context->font();
        m_savedFont = drawingState().fontNumber;
        // The height can carry a sign, so its absolute value is converted back from display scale;
        // Restore scales it up again.
        m_savedSize = static_cast<std::int16_t>(scaleFromDisplay(std::abs(font.height)));
        // Only a weight of exactly 700 counts as bold. Bold and underlined gives 1 | 4 = 5.
        m_savedStyle = static_cast<std::int16_t>((font.weight == 700 ? kStyleBold : 0) |
                                                 (font.italic ? kStyleItalic : 0) |
                                                 (font.underline ? kStyleUnderline : 0));
    }
    // Selected after the recording above, which would otherwise pick up this object's own font.
    setTextFont(m_font);
    setTextSize(scaleToDisplay(m_size));
    setTextStyle(m_style);
}

void CTextEnvirons::Restore()
{
    CEnvironment::Restore();
    if (!m_saveFlag || drawingState().context == nullptr)
        return;
    setTextFont(m_savedFont);
    setTextSize(scaleToDisplay(m_savedSize));
    setTextStyle(m_savedStyle);
}

void CTextEnvirons::SetTextInfo(std::int16_t font, std::int16_t size, std::int16_t style, std::int16_t mode)
{
    m_font = font;
    m_size = size;
    m_style = style;
    m_mode = mode;
}

void CTextEnvirons::GetTextInfo(std::int16_t& font, std::int16_t& size, std::int16_t& style,
                                std::int16_t& mode) const
{
    font = m_font;
    size = m_size;
    style = m_style;
    mode = m_mode;
}

} // namespace pelrano
