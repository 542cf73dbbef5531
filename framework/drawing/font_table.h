#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/drawing/font_record.h"

namespace pelrano {

// The application's font list: logical fonts numbered from 1 by their position. A new table
// holds the six fonts every program starts with, all of height 0, default width and weight,
// draft quality: "Arial" three times (numbers 1 to 3), "Courier" (4), "Times New Roman" (5)
// and "Lucida Console" (6). The application appends the installed families after them and
// keeps the default font record. Main thread.
class FontTable {
public:
    FontTable();

    std::int32_t count() const { return static_cast<std::int32_t>(m_fonts.size()); }
    // The record of a number from 1 to count(); null otherwise.
    const FontRecord* at(std::int32_t number) const;
    void append(const FontRecord& font) { m_fonts.push_back(font); }

    // The application's default font (the one views start drawing with).
    const FontRecord& defaultFont() const { return m_defaultFont; }
    void setDefaultFont(const FontRecord& font) { m_defaultFont = font; }

private:
    std::vector<FontRecord> m_fonts;
    FontRecord m_defaultFont;
};

} // namespace pelrano
