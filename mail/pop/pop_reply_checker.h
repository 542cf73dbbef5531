#pragma once

#include <cstdint>

#include "mail/reader/mail_reply_checker.h"

namespace pelrano {

// Decides where a POP3 reply (RFC 1939) ends, walking each byte once in any split.
//
// A one-line reply ends at its first CR LF. A multi-line reply ends at the first line that is
// exactly "." (the status line included), or at the CR LF of a status line that starts with
// "-ERR" (any case), since a refusal carries no body. completedLength tells where it ended.
//
// Bounds: a reply longer than the reply cap, or a status line longer than the line cap, raises
// AppException kErrInvalidFormat with the "POP_REPLY_TOO_LARGE" text as soon as it is seen,
// before more is kept for it; the connection then ends with that error and the message stays on
// the server. The lines of a multi-line body have no cap of their own: a mail's long line is kept
// (the talker spools a long reply to a file) within the reply cap.
class POPReplyChecker : public MailReplyChecker {
public:
    static constexpr std::int64_t kDefaultReplyCap = 256LL * 1024 * 1024;
    static constexpr std::int64_t kDefaultLineCap = 1024 * 1024;

    POPReplyChecker(bool multiLine, std::int64_t replyCap = kDefaultReplyCap,
                    std::int64_t lineCap = kDefaultLineCap);

private:
    void restart() override;
    void checkLength(std::int64_t length) override;
    bool scanBytes(const char* bytes, std::int64_t count, std::int64_t offset) override;
    bool lineEnds(std::int64_t endOffset);

    bool m_multiLine;
    std::int64_t m_replyCap;
    std::int64_t m_lineCap;

    std::int64_t m_lineStart = 0;
    std::int64_t m_lineCount = 0;
    // The line's first bytes (enough to tell "-ERR" and ".").
    char m_head[4] = {};
};

} // namespace pelrano
