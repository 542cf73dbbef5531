#pragma once

#include <cstdint>
#include <cstring>

#include "core/text/byte_text.h"

namespace pelrano {

// Finds a byte or a pattern from a position, remembering what it found: a later search from
// before the last hit returns that hit again, and once a search found nothing, every search
// from at or after its start finds nothing at once. So a text full of "<" without ">" is
// scanned once, not once per "<".
class HtmlFinder {
public:
    HtmlFinder(const char* text, std::int64_t length, const char* pattern, bool ignoreCase)
        : m_text(text), m_length(length), m_pattern(pattern), m_patternLength(std::strlen(pattern)),
          m_ignoreCase(ignoreCase)
    {
    }

    // Index of the first occurrence at or after `from`, or -1.
    std::int64_t find(std::int64_t from)
    {
        if (from >= m_noneFrom)
            return -1;
        if (m_hit >= from && m_hitFrom <= from)
            return m_hit;
        std::int64_t hit = search(from);
        if (hit < 0) {
            m_noneFrom = from;
        } else {
            m_hit = hit;
            m_hitFrom = from;
        }
        return hit;
    }

private:
    std::int64_t search(std::int64_t from) const
    {
        const auto count = static_cast<std::int64_t>(m_patternLength);
        for (std::int64_t i = from; i + count <= m_length;) {
            const void* first = std::memchr(m_text + i, m_pattern[0], static_cast<std::size_t>(m_length - i));
            if (first == nullptr)
                return -1;
            i = static_cast<const char*>(first) - m_text;
            if (i + count > m_length)
                return -1;
            bool same = true;
            for (std::int64_t k = 1; k < count && same; ++k) {
                char c = m_text[i + k];
                same = (m_ignoreCase ? toLowerAscii(c) : c) == m_pattern[k];
            }
            if (same)
                return i;
            ++i;
        }
        return -1;
    }

    const char* m_text;
    std::int64_t m_length;
    const char* m_pattern;
    std::size_t m_patternLength;
    bool m_ignoreCase;
    std::int64_t m_noneFrom = INT64_MAX;
    std::int64_t m_hit = -1;
    std::int64_t m_hitFrom = -1;
};

} // namespace pelrano
