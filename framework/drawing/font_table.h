#pragma once

#include <cstdint>
#include <functional>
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

// The application's font list made on first use (the service's, which may never draw): `load`
// sets the drawing state's `fonts` and `smallFontsInstalled` (drawing_state.h) and runs the first
// time ensureFontsLoaded is called, on whichever thread that is. A null `load` drops a loader
// that has not run. Main thread.
void setFontLoader(std::function<void()> load);
// Runs the loader of setFontLoader once; every reader of the font list calls it first. Any
// thread: a caller that comes while another thread loads waits until the list is complete, and
// every caller sees the whole list afterwards. Nothing when no loader is set. The loader must
// neither draw nor look a font up itself (it would wait for itself).
void ensureFontsLoaded();

} // namespace pelrano
