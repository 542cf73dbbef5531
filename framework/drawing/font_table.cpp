#include "framework/drawing/font_table.h"

namespace pelrano {

FontTable::FontTable()
{
    for (const char* face : {"Arial", "Arial", "Arial", "Courier", "Times New Roman", "Lucida Console"}) {
        FontRecord font;
        font.faceName = face;
        m_fonts.push_back(font);
    }
    m_defaultFont.faceName = "Arial";
    m_defaultFont.height = -14;
    m_defaultFont.weight = 500;
}

const FontRecord* FontTable::at(std::int32_t number) const
{
    if (number < 1 || number > count())
        return nullptr;
    return &m_fonts[static_cast<std::size_t>(number - 1)];
}

} // namespace pelrano
