#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "mail/reader/mail_reply_checker.h"

namespace pelrano {

// Decides where an IMAP reply ends. It walks the reply's logical lines once, in any split: a
// line that ends in a literal marker ("{n}" or "{n+}", RFC 3501 4.3 and RFC 7888) is followed by
// exactly n bytes of data that are stepped over by count, and the logical line goes on after
// them. So a tagged line or "* BYE" inside message data ends nothing, and NUL bytes are data.
//
// The reply is complete after the first whole logical line that starts with one of the accepted
// forms: the tag and a blank; "* BYE"; with kContinuation a "+"; with kUntagged a "*"; with
// kAnyLine any line (the greeting). completedLength tells where that line ends, so pipelined
// bytes after it stay for the next reply.
//
// Bounds: a literal announced over the literal cap, a line (outside literals) over the line cap,
// and a reply longer than the reply cap raise AppException kErrInvalidFormat with the
// "IMAP_REPLY_TOO_LARGE" text as soon as they are seen (a literal at its marker, before anything
// is kept for it); the connection then ends with that error. With boundByAnnouncedSize (the
// fetch of one message), the first "RFC822.SIZE n" outside literals lowers the reply's bound to
// twice n and a line (a header fetched beside a part is part of the same message, and some
// servers announce an estimate); a literal that would end past it is refused at its marker, and
// a reply already past it when the size comes after the data is refused at the size.
class IMAPReplyChecker : public MailReplyChecker {
public:
    static constexpr unsigned kTagged = 0x1;
    static constexpr unsigned kContinuation = 0x2;
    static constexpr unsigned kUntagged = 0x4;
    static constexpr unsigned kAnyLine = 0x8;
    static constexpr unsigned kBye = 0x10;

    static constexpr std::int64_t kDefaultLiteralCap = 256LL * 1024 * 1024;
    static constexpr std::int64_t kDefaultLineCap = 1024 * 1024;

    IMAPReplyChecker(const std::string& tag, unsigned accept, std::int64_t literalCap = kDefaultLiteralCap,
                     std::int64_t lineCap = kDefaultLineCap);

    // Told of each literal within the caps as its marker is seen: the offset in the reply where
    // its data ends (a receiver may make room for the reply up to there).
    void setLiteralListener(std::function<void(std::int64_t end)> listener)
    {
        m_literalListener = std::move(listener);
    }
    // The most bytes the whole reply may have (unbounded until set).
    void setReplyCap(std::int64_t bytes) { m_replyCap = m_replyBound = bytes; }
    // The reply is one message's fetch: see the class comment.
    void boundByAnnouncedSize() { m_watchSize = true; }

private:
    void restart() override;
    void checkLength(std::int64_t length) override;
    // Follows the line's bytes for "RFC822.SIZE n"; the bound is lowered once n ends, at offset.
    void watchSize(char c, std::int64_t offset);
    void sizeAnnounced(std::int64_t offset);
    std::int64_t skipUnread(std::int64_t available) override;
    bool scanBytes(const char* bytes, std::int64_t count, std::int64_t offset) override;
    bool lineEnds(std::int64_t endOffset);
    bool acceptsLine() const;

    std::string m_tagBlank;
    unsigned m_accept;
    std::int64_t m_literalCap;
    std::int64_t m_lineCap;

    std::int64_t m_replyCap = INT64_MAX;
    // The reply cap, or the lower bound the announced size gave.
    std::int64_t m_replyBound = INT64_MAX;
    bool m_watchSize = false;
    // Characters of "RFC822.SIZE " matched so far; the size's digits (-1: none being read).
    std::size_t m_sizeMatched = 0;
    std::int64_t m_sizeDigits = -1;
    bool m_sizeKnown = false;

    std::function<void(std::int64_t)> m_literalListener;
    std::int64_t m_literalLeft = 0;
    std::int64_t m_lineLength = 0;
    // The first bytes of the logical line and the last bytes of its current segment.
    std::string m_prefix;
    std::string m_tail;
};

} // namespace pelrano
