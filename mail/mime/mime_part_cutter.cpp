#include "mail/mime/mime_part_cutter.h"

#include <algorithm>
#include <cstring>

namespace pelrano {
namespace {

// 0: not a delimiter line, 1: "--" boundary, 2: the close delimiter "--" boundary "--". Only
// blanks may follow, so "--abc" does not open the parts of "abcd".
int delimiterKind(const char* line, std::int64_t length, const std::string& boundary)
{
    const auto b = static_cast<std::int64_t>(boundary.size());
    if (length < b + 2 || line[0] != '-' || line[1] != '-' ||
        std::memcmp(line + 2, boundary.data(), boundary.size()) != 0)
        return 0;
    std::int64_t at = b + 2;
    int kind = 1;
    if (at + 1 < length && line[at] == '-' && line[at + 1] == '-') {
        kind = 2;
        at += 2;
    }
    for (; at < length; ++at) {
        if (line[at] != ' ' && line[at] != '\t')
            return 0;
    }
    return kind;
}

// Whether the text holds anything but line ends and blanks.
bool holdsContent(const char* text, std::int64_t length)
{
    for (std::int64_t i = 0; i < length; ++i) {
        if (text[i] != '\r' && text[i] != '\n' && text[i] != ' ' && text[i] != '\t')
            return true;
    }
    return false;
}

// [from, to) less one line end at its end.
std::int64_t endBeforeLineEnd(const char* text, std::int64_t from, std::int64_t to)
{
    if (to > from && text[to - 1] == '\n')
        --to;
    if (to > from && text[to - 1] == '\r')
        --to;
    return to;
}

} // namespace

std::int64_t mimeLineEnd(const char* text, std::int64_t at, std::int64_t length, std::int64_t& next,
                         std::int64_t searchFrom)
{
    std::int64_t end = std::max(at, searchFrom);
    while (end < length && text[end] != '\r' && text[end] != '\n')
        ++end;
    next = end;
    if (next < length && text[next] == '\r')
        ++next;
    if (next < length && text[next] == '\n' && (next == end || text[next - 1] == '\r'))
        ++next;
    return end;
}

MimePartCutter::MimePartCutter(const UString& boundary, std::int64_t bodyStart)
    : m_boundary(utf8Of(boundary)), m_marker("--" + m_boundary), m_bodyStart(bodyStart), m_at(bodyStart)
{
}

void MimePartCutter::scan(const char* text, std::int64_t end, bool complete, const Cut& cut)
{
    const auto markerLength = static_cast<std::int64_t>(m_marker.size());
    // Only a "-" at the start of a line can begin a delimiter line: those are found with memchr
    // (encoded bodies such as base64 hold none) and compared with "--" and the boundary.
    while (!m_closed && m_at < end) {
        std::int64_t line = -1;
        for (std::int64_t from = m_at; from < end;) {
            const void* dash = std::memchr(text + from, '-', static_cast<std::size_t>(end - from));
            if (dash == nullptr)
                break;
            const std::int64_t at = static_cast<const char*>(dash) - text;
            if (at == m_bodyStart || text[at - 1] == '\n' || text[at - 1] == '\r') {
                if (end - at >= markerLength) {
                    if (std::memcmp(text + at, m_marker.data(), m_marker.size()) == 0) {
                        line = at;
                        break;
                    }
                } else if (!complete &&
                           std::memcmp(text + at, m_marker.data(), static_cast<std::size_t>(end - at)) == 0) {
                    // A marker cut by the end of what has come is looked at again with the rest.
                    m_at = at;
                    return;
                }
            }
            from = at + 1;
        }
        if (line < 0) {
            m_at = end;
            return;
        }
        std::int64_t next = 0;
        const std::int64_t lineEnd =
            mimeLineEnd(text, line, end, next, line == m_waitLine ? m_waitScanned : line);
        if (!complete && (lineEnd == end || (text[lineEnd] == '\r' && next == end))) {
            // The line, or its CR LF, may go on in the text still to come.
            m_at = line;
            m_waitLine = line;
            m_waitScanned = lineEnd;
            return;
        }
        const int kind = delimiterKind(text + line, lineEnd - line, m_boundary);
        if (kind != 0) {
            if (m_opened) {
                const std::int64_t partEnd = endBeforeLineEnd(text, m_partStart, line);
                if (partEnd > m_partStart)
                    cut(m_partStart, partEnd);
                m_closed = kind == 2;
            }
            m_opened = true;
            m_partStart = next;
            if (m_closed)
                return;
        }
        // A last line without a line end ends the walk.
        m_at = next == lineEnd ? end : next;
    }
}

void MimePartCutter::finish(const char* text, std::int64_t end, const Cut& cut)
{
    scan(text, end, true, cut);
    if (m_opened && !m_closed && holdsContent(text + m_partStart, end - m_partStart)) {
        const std::int64_t partEnd = endBeforeLineEnd(text, m_partStart, end);
        cut(m_partStart, partEnd);
    }
    m_closed = true;
}

std::int64_t MimePartCutter::keepFrom() const
{
    // The byte before the walk tells whether a marker there starts a line.
    const std::int64_t walk = m_at > 0 ? m_at - 1 : 0;
    return m_opened ? std::min(m_partStart, walk) : std::min(m_bodyStart, walk);
}

void MimePartCutter::shift(std::int64_t count)
{
    m_bodyStart -= count;
    m_at -= count;
    m_partStart -= count;
    if (m_waitLine >= 0) {
        m_waitLine -= count;
        m_waitScanned -= count;
    }
}

} // namespace pelrano
