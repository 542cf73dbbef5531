/*
 * Resumes the scan of a growing reply at m_scanned: each call steps over what the subclass wants
 * skipped, reads the rest in pieces and passes them to scanBytes(), until the end is found or the
 * bytes run out.
 */
#include "mail/reader/mail_reply_checker.h"

#include <algorithm>

#include "core/bytes/data_source.h"

namespace pelrano {

namespace {

constexpr std::int64_t kMailReplyScanPiece = 64 * 1024;

} // namespace

bool MailReplyChecker::isComplete(DataSource& data)
{
    const std::int64_t length = data.length();
    if (&data != m_source || length < m_scanned) {
        m_source = &data;
        m_scanned = 0;
        m_afterCR = false;
        m_completedLength = -1;
        m_complete = false;
        restart();
    }
    if (m_complete)
        return true;
    checkLength(length);
    while (m_scanned < length) {
        const std::int64_t skip = skipUnread(length - m_scanned);
        if (skip > 0) {
            // Skipped bytes are added here, but scanBytes() must move m_scanned itself, or the
            // loop would read the same piece again.
            m_scanned += skip;
            continue;
        }
        const std::int64_t count = std::min(kMailReplyScanPiece, length - m_scanned);
        if (m_chunk.size() < static_cast<std::size_t>(count))
            m_chunk.resize(static_cast<std::size_t>(count));
        data.read(m_chunk.data(), m_scanned, count);
        if (scanBytes(m_chunk.data(), count, m_scanned)) {
            m_complete = true;
            return true;
        }
    }
    return restOfChainComplete(data);
}

} // namespace pelrano
