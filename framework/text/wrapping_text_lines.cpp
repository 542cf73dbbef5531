// The wrap of a text into lines of a width: where each line ends, and the lines written.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QChar>

#include "framework/text/grapheme_clusters.h"
#include "framework/text/wrapping_text_field.h"

namespace pelrano {

namespace {

// The places a line that begins at `from` may end: the boundaries of its grapheme clusters, or
// every unit for a line cut inside a cluster wider than the line; each up to the line's end or
// the bound of units (from + maxUnits + 1), found as far as they are asked for. The clusters are
// found over a window of the line that doubles as more places are asked for, so that a line
// costs in proportion to its own length, whatever the cluster it lies in.
class LineStops {
public:
    LineStops(const std::u16string& text, std::int64_t maxUnits)
        : m_text(text), m_size(static_cast<std::int64_t>(text.size())), m_maxUnits(maxUnits)
    {
    }

    void reset(std::int64_t from, bool everyUnit)
    {
        m_from = from;
        m_end = from;
        m_everyUnit = everyUnit;
        m_complete = false;
        m_offsets.clear();
    }

    // The i-th place after the line's start (0: the start itself); -1 past the last.
    std::int64_t at(std::size_t i)
    {
        while (i >= known() && !m_complete)
            grow();
        if (i >= known())
            return -1;
        return m_everyUnit ? m_from + static_cast<std::int64_t>(i)
                           : m_from + static_cast<std::int64_t>(m_offsets[i]);
    }
    // The places found so far.
    std::size_t known() const
    {
        return m_everyUnit ? static_cast<std::size_t>(m_end - m_from) + 1 : m_offsets.size();
    }
    // Whether every place is found: the window reached the line's end or the bound of units.
    bool complete() const { return m_complete; }
    // Where the window of the line looked at so far ends, and the units at its end of a cluster
    // it does not close.
    std::int64_t windowEnd() const { return m_end; }
    std::int64_t openUnits() const
    {
        const std::size_t places = known();
        if (places == 0)
            return 0;
        return m_end - (m_everyUnit ? m_end : m_from + static_cast<std::int64_t>(m_offsets[places - 1]));
    }
    // Whether the place is the line's end.
    bool isLineEnd(std::int64_t at) const { return at == m_end && m_lineEnds; }

    // The window grows to twice its length, and at least a first length.
    void grow()
    {
        const std::int64_t length = std::max<std::int64_t>(kFirstWindow, 2 * (m_end - m_from));
        const std::int64_t limit = std::min(m_from + length, m_from + m_maxUnits + 1);
        while (m_end < limit && !endsLine(m_end))
            ++m_end;
        m_lineEnds = endsLine(m_end);
        m_complete = m_lineEnds || m_end >= m_from + m_maxUnits + 1;
        if (m_everyUnit)
            return;
        // The unit at the window's end tells whether a cluster ends there, unless the line does.
        const std::int64_t read = m_lineEnds ? m_end : m_end + 1;
        graphemeBoundaries(std::u16string_view(m_text).substr(static_cast<std::size_t>(m_from),
                                                              static_cast<std::size_t>(read - m_from)),
                           m_offsets);
        while (!m_offsets.empty() && static_cast<std::int64_t>(m_offsets.back()) > m_end - m_from)
            m_offsets.pop_back();
    }

    // The window's first length: most clusters are found by one look.
    static constexpr std::int64_t kFirstWindow = 32;

private:
    bool endsLine(std::int64_t at) const
    {
        const char16_t c = at >= 0 && at < m_size ? m_text[static_cast<std::size_t>(at)] : u'\0';
        return c == u'\r' || c == u'\n' || c == u'\0';
    }

    const std::u16string& m_text;
    const std::int64_t m_size;
    const std::int64_t m_maxUnits;
    std::int64_t m_from = 0;
    std::int64_t m_end = 0;
    bool m_everyUnit = false;
    bool m_lineEnds = false;
    bool m_complete = false;
    std::vector<std::size_t> m_offsets;
};

// The search for where each line of one wrap ends, over the source's units.
//
// The end of the line that begins at an ordinary unit: the line end when the units up to it
// fit, else where the line breaks. A line ends where a grapheme cluster does (LineStops): one
// whose first cluster is wider than the line is cut between characters inside it instead.
// Nothing is assumed of how the measure grows with a run (shaping may make a longer run
// narrower): every line chosen has been measured. The run is measured at doubling numbers of
// places until one is too wide, then halved into until a run that fits meets one a place longer
// that does not: O(log n) measures of runs up to twice the line. The line then ends at its last
// space or tab up to there when the units before it fit (halving between the spaces when the
// last does not), else at the end of the longest run that fits.
class WrapLineSearch {
public:
    // A line that ends at a line end (not broken) writes its units up to `written` (-1: all of
    // them): the white space that overflows before a line end is taken with the line and not
    // written.
    struct Line {
        std::int64_t end;
        bool broken;
        std::int64_t written = -1;
    };

    WrapLineSearch(const std::u16string& text, std::int32_t width,
                   const std::function<std::int32_t(std::u16string_view)>& measure)
        : m_text(text), m_size(static_cast<std::int64_t>(text.size())), m_width(width),
          m_maxUnits(maxLineUnits(width)), m_measure(measure), m_stops(text, m_maxUnits)
    {
    }

    std::int64_t size() const { return m_size; }
    char16_t unit(std::int64_t at) const
    {
        return at >= 0 && at < m_size ? m_text[static_cast<std::size_t>(at)] : u'\0';
    }
    std::u16string_view run(std::int64_t from, std::int64_t to) const
    {
        return std::u16string_view(m_text).substr(static_cast<std::size_t>(from),
                                                  static_cast<std::size_t>(to - from));
    }
    bool endsLine(std::int64_t at) const
    {
        const char16_t c = unit(at);
        return c == u'\r' || c == u'\n' || c == u'\0';
    }
    bool white(std::int64_t at) const { return unit(at) == u' ' || unit(at) == u'\t'; }
    // Whether a measure reached the end of the source (a 0 unit after the run measured).
    bool sawEnd() const { return m_sawEnd; }

    // The end of the run of spaces and tabs from `at`. The last run found is remembered, so that
    // lines that begin inside one long run do not scan it again: linear in the text.
    std::int64_t whiteRunEnd(std::int64_t at)
    {
        if (m_whiteFrom >= 0 && at >= m_whiteFrom && at <= m_whiteEnd)
            return m_whiteEnd;
        std::int64_t end = at;
        while (white(end))
            ++end;
        m_whiteFrom = at;
        m_whiteEnd = end;
        return end;
    }

    // The line that begins at `from`, a unit that ends no line.
    Line lineFrom(std::int64_t from)
    {
        m_stops.reset(from, false);
        if (!firstClusterFits(from))
            m_stops.reset(from, true);
        const Bounds bounds = doubleUntilOver(from);
        if (bounds.over < 0)
            return {m_stops.at(bounds.fitting), false};
        const std::int64_t fitting = halveToLastFitting(from, bounds);
        // Only white space passes the width before the line's end: the line ends there, with
        // its units that fit.
        const std::int64_t afterWhite = whiteRunEnd(fitting);
        if (afterWhite > fitting && endsLine(afterWhite)) {
            if (unit(afterWhite) == u'\0')
                m_sawEnd = true;
            return {afterWhite, false, fitting};
        }
        return breakBefore(from, fitting);
    }

private:
    // The places (LineStops) of a run from the line's start that fits, and of one that does not;
    // `over` is -1 when the run up to the line's end, `fitting`, fits, and may be one past the
    // last place found when the next one lies beyond the bound of units or the width.
    struct Bounds {
        std::size_t fitting;
        std::int64_t over;
    };
    static constexpr std::int64_t kPastTheWidth = -2;

    // Whether the units from `from` up to `to` make a line: one unit always does, more only up
    // to the bound of units and when they measure below the width.
    bool fits(std::int64_t from, std::int64_t to)
    {
        if (to - from <= 1)
            return true;
        if (to - from > m_maxUnits)
            return false;
        if (unit(to) == u'\0')
            m_sawEnd = true;
        return m_measure(run(from, to)) < m_width;
    }

    // The i-th place of the line (LineStops::at), or kPastTheWidth when the window of the line
    // looked at ends before it inside a cluster at least a first window long, in a run already
    // too wide (so is the run up to the place): a line that lies inside a long cluster costs its
    // own length, not the cluster's.
    std::int64_t placeWithin(std::int64_t from, std::size_t i)
    {
        while (i >= m_stops.known() && !m_stops.complete()) {
            if (m_stops.openUnits() >= LineStops::kFirstWindow && !fits(from, m_stops.windowEnd()))
                return kPastTheWidth;
            m_stops.grow();
        }
        return m_stops.at(i);
    }

    // Whether the line's first cluster fits the width.
    bool firstClusterFits(std::int64_t from)
    {
        const std::int64_t first = placeWithin(from, 1);
        return first >= 0 && fits(from, first);
    }

    // Runs of doubling numbers of places from `from`, each cut at the line's end, until one is
    // too wide or the one up to the line's end fits. The first place always fits.
    Bounds doubleUntilOver(std::int64_t from)
    {
        std::size_t fitting = 1;
        for (std::size_t step = 2;; step *= 2) {
            std::int64_t at = placeWithin(from, step);
            if (at == kPastTheWidth)
                return {fitting, static_cast<std::int64_t>(m_stops.known())};
            std::size_t probe = step;
            if (at < 0) {
                probe = m_stops.known() - 1;
                at = m_stops.at(probe);
            }
            if (probe > fitting) {
                if (!fits(from, at))
                    return {fitting, static_cast<std::int64_t>(probe)};
                fitting = probe;
            }
            if (probe < step) {
                // No more places: the line's end, or the bound of units before the next one.
                if (m_stops.isLineEnd(at))
                    return {fitting, -1};
                return {fitting, static_cast<std::int64_t>(probe) + 1};
            }
        }
    }

    // The longest run between the bounds that fits where one a place longer does not.
    std::int64_t halveToLastFitting(std::int64_t from, Bounds bounds)
    {
        auto over = static_cast<std::size_t>(bounds.over);
        while (over - bounds.fitting > 1) {
            const std::size_t middle = bounds.fitting + (over - bounds.fitting) / 2;
            if (fits(from, m_stops.at(middle)))
                bounds.fitting = middle;
            else
                over = middle;
        }
        return m_stops.at(bounds.fitting);
    }

    // The line broken at its last space or tab before `fitting` (the end of the longest run that
    // fits) when the units before it fit, else cut inside its run.
    Line breakBefore(std::int64_t from, std::int64_t fitting)
    {
        std::int64_t last = fitting;
        while (last > from && !white(last))
            --last;
        if (last == from)
            return cutLine(from, fitting);
        if (fits(from, last))
            return {last, true};
        return breakAtEarlierSpace(from, last, fitting);
    }

    // Shaping made the line up to its last space (`last`) too wide: the spaces before it are
    // halved into, from the first, which fits when any does.
    Line breakAtEarlierSpace(std::int64_t from, std::int64_t last, std::int64_t fitting)
    {
        std::vector<std::int64_t> spaces;
        for (std::int64_t at = from + 1; at < last; ++at)
            if (white(at))
                spaces.push_back(at);
        if (spaces.empty() || !fits(from, spaces.front()))
            return cutLine(from, fitting);
        std::size_t good = 0;
        std::size_t bad = spaces.size();
        while (bad - good > 1) {
            const std::size_t middle = good + (bad - good) / 2;
            (fits(from, spaces[middle]) ? good : bad) = middle;
        }
        return {spaces[good], true};
    }

    // Whether a cut before `at` would part a character: the low half of a surrogate pair, or a
    // combining mark, which stays with the character it marks.
    bool insideCharacter(std::int64_t at) const
    {
        const char16_t c = unit(at);
        if (QChar::isLowSurrogate(c))
            return QChar::isHighSurrogate(unit(at - 1));
        if (c == u'\0' || endsLine(at))
            return false;
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && QChar::isLowSurrogate(unit(at + 1)))
            code = QChar::surrogateToUcs4(c, unit(at + 1));
        return QChar::isMark(code);
    }

    // A cut inside an unbroken run, moved back to the start of the character it falls in; when
    // the line holds a single character, the line takes the whole of it instead (as it takes a
    // unit wider than the width), up to the bound of units and never half of a surrogate pair.
    std::int64_t characterCut(std::int64_t from, std::int64_t cut) const
    {
        std::int64_t at = cut;
        while (at > from && insideCharacter(at))
            --at;
        if (at > from)
            return at;
        at = cut;
        while (at < from + m_maxUnits && insideCharacter(at))
            ++at;
        if (QChar::isLowSurrogate(unit(at)) && QChar::isHighSurrogate(unit(at - 1)))
            ++at;
        return at;
    }

    // The line cut there; one whose last character reaches the line's end ends there.
    Line cutLine(std::int64_t from, std::int64_t cut) const
    {
        const std::int64_t at = characterCut(from, cut);
        return {at, !endsLine(at)};
    }

    const std::u16string& m_text;
    const std::int64_t m_size;
    const std::int32_t m_width;
    const std::int64_t m_maxUnits;
    const std::function<std::int32_t(std::u16string_view)>& m_measure;
    LineStops m_stops;
    bool m_sawEnd = false;
    std::int64_t m_whiteFrom = -1;
    std::int64_t m_whiteEnd = -1;
};

// The text one wrap writes, line after line, from its start until the height limit or the end
// of the source.
class WrapWriter {
public:
    WrapWriter(WrapLineSearch& search, std::int64_t start, std::int32_t heightLimit, std::int32_t lineHeight)
        : m_search(search), m_at(start), m_lineStart(start), m_heightLimit(heightLimit),
          m_lineHeight(lineHeight)
    {
    }

    // Writes the lines; then the rest of the last line unless the height limit stopped it.
    void writeLines()
    {
        bool stopped = false;
        if (!m_search.endsLine(m_at) && heightReached()) {
            // Not even the first line is room for its first unit.
            ++m_at;
            stopped = true;
        }
        while (!stopped) {
            const Line line =
                m_search.endsLine(m_lineStart) ? Line{m_lineStart, false} : m_search.lineFrom(m_lineStart);
            if (line.broken) {
                takeBrokenLine(line);
            } else if (!takeEndedLine(line)) {
                break;
            }
            stopped = heightReached();
        }
        if (!stopped && m_lineStart < m_search.size())
            m_out.append(m_search.run(m_lineStart, std::max(m_lineStart, std::min(m_at, m_search.size()))));
    }

    // Where the wrap stopped in the source.
    std::int64_t stoppedAt() const { return m_at; }
    std::int32_t lines() const { return m_lines; }
    // Whether a line ended at the end of the source.
    bool reachedEnd() const { return m_reachedEnd; }
    std::u16string& text() { return m_out; }

private:
    using Line = WrapLineSearch::Line;

    bool heightReached() const
    {
        return m_heightLimit > 0 && static_cast<std::int64_t>(m_lines + 1) * m_lineHeight >= m_heightLimit;
    }

    // A line broken at a space: the next line begins with that space. A wrap that stops here
    // answers the next line's first unit, which no line holds yet; the white space the line broke
    // at is passed over, so that no page begins with it.
    void takeBrokenLine(const Line& line)
    {
        m_out.append(m_search.run(m_lineStart, line.end));
        m_out += u'\n';
        ++m_lines;
        m_lineStart = line.end;
        m_at = line.end;
        if (heightReached() && m_search.white(m_at)) {
            const std::int64_t after = m_search.whiteRunEnd(m_at);
            if (!m_search.endsLine(after)) {
                m_lineStart = after;
                m_at = after;
            }
        }
    }

    // A line that ends at a line end, or at the end of the source (false: nothing follows).
    bool takeEndedLine(const Line& line)
    {
        m_at = line.end;
        const std::int64_t written = line.written >= 0 ? line.written : m_at;
        const char16_t c = m_search.unit(m_at);
        if (c == u'\0') {
            m_reachedEnd = true;
            if (written < m_at) {
                m_out.append(m_search.run(m_lineStart, written));
                m_lineStart = m_at;
            }
            return false;
        }
        if (written > m_lineStart)
            m_out.append(m_search.run(m_lineStart, written));
        m_out += u'\n';
        ++m_lines;
        if (c == u'\r' && m_search.unit(m_at + 1) == u'\n')
            ++m_at;
        m_lineStart = m_at + 1;
        ++m_at;
        return true;
    }

    WrapLineSearch& m_search;
    std::u16string m_out;
    std::int64_t m_at;
    std::int64_t m_lineStart;
    const std::int32_t m_heightLimit;
    const std::int32_t m_lineHeight;
    std::int32_t m_lines = 0;
    bool m_reachedEnd = false;
};

} // namespace

std::int64_t maxLineUnits(std::int32_t width)
{
    return std::max<std::int64_t>(kMaxLineUnits, static_cast<std::int64_t>(width) * kMaxLineUnitsPerWidth);
}

std::int64_t wrapTextMeasured(UString& destination, const UString& source, std::int64_t start,
                              std::int32_t width, std::int32_t heightLimit, std::int32_t* heightOut,
                              std::int32_t lineHeight,
                              const std::function<std::int32_t(std::u16string_view)>& measure,
                              bool* reachedEnd)
{
    if (reachedEnd != nullptr)
        *reachedEnd = false;
    if (lineHeight == 0) {
        if (heightOut != nullptr)
            *heightOut = 0;
        return start + 1;
    }
    WrapLineSearch search(source.text(), width, measure);
    WrapWriter writer(search, std::max<std::int64_t>(start, 0), heightLimit, lineHeight);
    writer.writeLines();
    if ((writer.reachedEnd() || search.sawEnd()) && reachedEnd != nullptr)
        *reachedEnd = true;
    std::u16string& out = writer.text();
    std::replace(out.begin(), out.end(), u'\t', u' ');
    destination.assignWide(out.data(), static_cast<std::int64_t>(out.size()));
    if (heightOut != nullptr)
        *heightOut = (writer.lines() + 1) * lineHeight;
    return writer.stoppedAt();
}

} // namespace pelrano
