#pragma once

#include <cstdint>

namespace pelrano {

class DataBuffer;

// Dot-stuffing of mail data on its way after DATA (RFC 5321 section 4.5.2): a period that
// starts a line gets a second period before it, so no line of the message can pass for the end
// of the data. Lines end with CR LF; the data's first byte starts a line. The data may come in
// chunks of any size: a CR LF split across two chunks still makes the next chunk's first byte a
// line start, so the output is the same for every split.
//
// One message per object (or reset() between messages). One thread at a time.
class DotStuffer {
public:
    // Appends the stuffed form of the bytes to out.
    void append(DataBuffer& out, const char* bytes, std::int64_t count);
    // The line that ends the data: "." CR LF after data that ended with CR LF, else CR LF "." CR LF
    // (which ends the last line first).
    const char* terminator() const;
    void reset();

private:
    bool m_atLineStart = true;
    bool m_afterCR = false;
    bool m_endsWithCRLF = false;
};

} // namespace pelrano
