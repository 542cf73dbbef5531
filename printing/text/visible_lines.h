#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pelrano {

// The part of a text drawn line by line, unwrapped, that can show in an area `width` wide and
// `lines` lines high: its first `lines` lines (a line ends at CR, LF or CR LF; they come back
// joined by CR LF), each cut one character past the longest start that `measure` finds within
// the width (a surrogate pair kept whole), and never longer than kMostUnitsPerPoint units a
// point of width: past that many, characters that take no width add nothing to see. Time
// linear in the part kept and in the lines looked at, whatever the length of the rest.
inline constexpr std::int32_t kMostUnitsPerPoint = 4;
std::u16string visibleLines(std::u16string_view text, std::int32_t width, std::int64_t lines,
                            const std::function<std::int32_t(std::u16string_view)>& measure);

} // namespace pelrano
