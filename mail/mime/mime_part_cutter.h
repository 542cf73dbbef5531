#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/text/ustring.h"

namespace pelrano {

// The end of the line that starts at `at` (before its line end: CR LF, CR or LF) and, in next,
// the start of the line after it. The search for the line end begins at searchFrom (at or after
// `at`, where the caller knows no line end lies before).
std::int64_t mimeLineEnd(const char* text, std::int64_t at, std::int64_t length, std::int64_t& next,
                         std::int64_t searchFrom = -1);

// Cuts a multipart body into its parts at the boundary's delimiter lines (RFC 2046 section
// 5.1.1): a delimiter line is "--" and the boundary at the start of a line, then "--" for the
// close delimiter, then only blanks. The line end before a delimiter belongs to it; two
// delimiter lines in a row give no empty part; the text before the first delimiter (the
// preamble) and after the close delimiter (the epilogue) is in no part.
//
// The text may arrive in pieces: scan walks what is there and stops at a line that may still go
// on, so scanning a text in any number of steps cuts the same parts as one scan of the whole.
// Positions are indexes into the caller's text; a caller that drops bytes it no longer needs
// (before keepFrom) says so with shift.
class MimePartCutter {
public:
    using Cut = std::function<void(std::int64_t from, std::int64_t to)>;

    // bodyStart: where the body begins (a line start).
    MimePartCutter(const UString& boundary, std::int64_t bodyStart);

    // Walks the lines of text[.., end) not walked yet and calls cut for each part that a
    // delimiter line ends. With `complete` false the text may go on after `end`.
    void scan(const char* text, std::int64_t end, bool complete, const Cut& cut);
    // The text ends at `end`: scans the rest, and without a close delimiter the part in progress
    // runs to the end less its last line end (when it holds more than blanks and line ends).
    void finish(const char* text, std::int64_t end, const Cut& cut);

    bool opened() const { return m_opened; }
    bool closed() const { return m_closed; }
    // The first byte that scan or finish still reads.
    std::int64_t keepFrom() const;
    // The caller's text lost its first `count` bytes (count <= keepFrom()).
    void shift(std::int64_t count);

private:
    std::string m_boundary;
    std::string m_marker;
    std::int64_t m_bodyStart;
    std::int64_t m_at;
    std::int64_t m_partStart = -1;
    // A line that waits for its end, and how far it is known to have none.
    std::int64_t m_waitLine = -1;
    std::int64_t m_waitScanned = -1;
    bool m_opened = false;
    bool m_closed = false;
};

} // namespace pelrano
