#include "mail/pop/pop_reply_checker.h"

#include <cstring>
#include <strings.h>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"

namespace pelrano {

namespace {

[[noreturn]] void raisePOPReplyTooLarge(const char* what)
{
    throwAppException(AppException(kErrInvalidFormat, AppLanguage::lookup("POP_REPLY_TOO_LARGE"), what));
}

} // namespace

POPReplyChecker::POPReplyChecker(bool multiLine, std::int64_t replyCap, std::int64_t lineCap)
    : m_multiLine(multiLine), m_replyCap(replyCap), m_lineCap(lineCap)
{
}

void POPReplyChecker::restart()
{
    m_lineStart = 0;
    m_lineCount = 0;
    std::memset(m_head, 0, sizeof m_head);
}

void POPReplyChecker::checkLength(std::int64_t length)
{
    if (length > m_replyCap)
        raisePOPReplyTooLarge("reply over the cap");
}

bool POPReplyChecker::scanBytes(const char* bytes, std::int64_t count, std::int64_t offset)
{
    for (std::int64_t i = 0; i < count;) {
        const char c = bytes[i];
        const std::int64_t inLine = offset + i - m_lineStart;
        if (inLine < static_cast<std::int64_t>(sizeof m_head))
            m_head[inLine] = c;
        if (c == '\n') {
            ++i;
            m_scanned = offset + i;
            const bool ended = m_afterCR && lineEnds(m_scanned);
            m_afterCR = false;
            if (ended)
                return true;
            continue;
        }
        if (inLine >= static_cast<std::int64_t>(sizeof m_head)) {
            // Past the line's head nothing matters but where the line ends.
            const void* lf = std::memchr(bytes + i, '\n', static_cast<std::size_t>(count - i));
            const std::int64_t stop = lf == nullptr ? count : static_cast<const char*>(lf) - bytes;
            m_afterCR = bytes[stop - 1] == '\r';
            i = stop;
            // A status line has the line cap; a body line (a mail's) may run to the reply cap.
            if (m_lineCount == 0 && offset + i - m_lineStart > m_lineCap)
                raisePOPReplyTooLarge("line over the cap");
            continue;
        }
        m_afterCR = c == '\r';
        ++i;
    }
    m_scanned = offset + count;
    return false;
}

bool POPReplyChecker::lineEnds(std::int64_t endOffset)
{
    // The line is [m_lineStart, endOffset), its CR LF included.
    const std::int64_t lineLength = endOffset - m_lineStart;
    const bool first = m_lineCount == 0;
    const bool dotLine = lineLength == 3 && m_head[0] == '.';
    const bool refusal = first && lineLength >= 6 && ::strncasecmp(m_head, "-ERR", 4) == 0;
    ++m_lineCount;
    m_lineStart = endOffset;
    std::memset(m_head, 0, sizeof m_head);
    if (!m_multiLine || dotLine || refusal) {
        markComplete(endOffset);
        return true;
    }
    return false;
}

} // namespace pelrano
