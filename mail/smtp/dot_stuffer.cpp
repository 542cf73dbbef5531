#include "mail/smtp/dot_stuffer.h"

#include <cstring>

#include "core/bytes/data_buffer.h"

namespace pelrano {

void DotStuffer::append(DataBuffer& out, const char* bytes, std::int64_t count)
{
    if (count <= 0)
        return;
    std::int64_t copied = 0;
    std::int64_t at = 0;
    // Only a byte after an LF (or the first byte of all) can start a line: jump from LF to LF.
    while (at < count) {
        if (m_atLineStart && bytes[at] == '.') {
            out.appendBytes(bytes + copied, at - copied);
            out.appendBytes(".", 1);
            copied = at;
        }
        const void* lf = std::memchr(bytes + at, '\n', static_cast<std::size_t>(count - at));
        if (lf == nullptr)
            break;
        const std::int64_t lfAt = static_cast<const char*>(lf) - bytes;
        const bool crBefore = lfAt > 0 ? bytes[lfAt - 1] == '\r' : (m_afterCR && at == 0);
        m_atLineStart = crBefore;
        at = lfAt + 1;
        if (at == count) {
            m_afterCR = false;
            m_endsWithCRLF = crBefore;
            out.appendBytes(bytes + copied, count - copied);
            return;
        }
    }
    out.appendBytes(bytes + copied, count - copied);
    m_atLineStart = false;
    m_afterCR = bytes[count - 1] == '\r';
    m_endsWithCRLF = false;
}

const char* DotStuffer::terminator() const
{
    return m_endsWithCRLF ? ".\r\n" : "\r\n.\r\n";
}

void DotStuffer::reset()
{
    m_atLineStart = true;
    m_afterCR = false;
    m_endsWithCRLF = false;
}

} // namespace pelrano
