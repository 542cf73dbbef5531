/*
 * Cuts a text down to what an area can show before it is drawn. visibleLines walks from one line
 * break to the next, and visibleUnits finds each line's cut by calling measure on longer and
 * longer starts, then halving. The search relies on measure never shrinking as a start grows.
 */
#include "printing/text/visible_lines.h"

#include <algorithm>

namespace pelrano {

namespace {

bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// How many units of the line show: the longest start within the width and one character more.
std::size_t visibleUnits(std::u16string_view line, std::int32_t width,
                         const std::function<std::int32_t(std::u16string_view)>& measure)
{
    // The cap bounds the work on a huge line: a width of 10 gives at most 10 * 4 + 16 = 56 units.
    // A width of zero or less counts as 1.
    const std::size_t most = std::min<std::size_t>(
        line.size(), static_cast<std::size_t>(std::max(width, 1)) * kMostUnitsPerPoint + 16);
    // Doubling finds a start wider than the width, halving the longest one within it.
    std::size_t fits = 0;
    std::size_t over = 0;
    // With room for 150 units and a cap of 1000, 64 and 128 fit and 256 does not, so the halving
    // runs between 128 and 256.
    for (std::size_t n = std::min<std::size_t>(64, most);; n = std::min(n * 2, most)) {
        if (measure(line.substr(0, n)) > width) {
            over = n;
            break;
        }
        fits = n;
        if (n == most)
            return most;
    }
    // Here the start of `fits` units fits and that of `over` does not; the loop ends when they are
    // neighbours.
    while (over - fits > 1) {
        const std::size_t middle = fits + (over - fits) / 2;
        if (measure(line.substr(0, middle)) > width)
            over = middle;
        else
            fits = middle;
    }
    std::size_t keep = std::min(fits + 1, line.size());
    // A low surrogate just after the cut means its pair would be split, so it is taken too.
    if (keep < line.size() && isLowSurrogate(line[keep]))
        ++keep;
    return keep;
}

} // namespace

std::u16string visibleLines(std::u16string_view text, std::int32_t width, std::int64_t lines,
                            const std::function<std::int32_t(std::u16string_view)>& measure)
{
    std::u16string visible;
    std::size_t start = 0;
    for (std::int64_t line = 0; line < lines; ++line) {
        const std::size_t end = text.find_first_of(u"\r\n", start);
        const std::u16string_view whole =
            text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        visible.append(whole.substr(0, visibleUnits(whole, width, measure)));
        if (end == std::u16string_view::npos)
            break;
        // At the end of the text substr yields one unit, so a lone last CR counts as 1. `start`
        // never passes text.size(), which the next substr needs.
        start = end + (text.substr(end, 2) == u"\r\n" ? 2 : 1);
        if (line + 1 < lines)
            visible.append(u"\r\n");
    }
    return visible;
}

} // namespace pelrano
