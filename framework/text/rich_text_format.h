#pragma once

#include <cstdint>

#include "framework/text/text_style_record.h"

class QTextEdit;

namespace pelrano {

// Mask bits of the record fields exchanged with a styled text control.
inline constexpr std::uint32_t kRichFont = 1;
inline constexpr std::uint32_t kRichStyle = 2;
inline constexpr std::uint32_t kRichSize = 4;
inline constexpr std::uint32_t kRichColour = 8;

// Reads the character format of the control's selection (of the character before the cursor
// when nothing is selected) into the record, for the fields asked for in mask. A field that
// varies across the selection is not reported: its bit is cleared (font: the bit is also
// cleared when the face is not known; a face known but not in the font list gives font number
// -1). Style: each of bold, italic and underline is set when the whole selection has it.
// Main thread.
void getRichTextFormat(std::uint32_t& mask, TextStyleRecord& out, const QTextEdit& control);

// Sets the fields of mask from the record on the control's selection, or, with toDefault, on
// all of its text and on what is typed next. Style: a record style of 0 clears bold, italic and
// underline; otherwise each style bit in the record is turned over relative to the selection
// (set when the selection does not have it throughout, cleared when it does).
void setRichTextFormat(std::uint32_t mask, const TextStyleRecord& record, QTextEdit& control, bool toDefault);

} // namespace pelrano
