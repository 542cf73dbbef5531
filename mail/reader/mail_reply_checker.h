#pragma once

#include <cstdint>
#include <vector>

#include "net/protocol/completion_checkers.h"

namespace pelrano {

// The base of the mail readers' reply checkers (IMAP, POP). Every call gets the whole reply so
// far; the checker reads only the bytes that arrived since its last call, in pieces of at most
// 64 KiB, and hands them to the subclass's scan, so a reply fed in any split costs time linear in
// its size. Another reply, or the same one cut back, starts the scan over (restart). Once the
// scan found the end, the reply stays complete and completedLength tells where it ended; bytes
// after it belong to the next reply. Not complete after all bytes, the rest of the chain decides.
class MailReplyChecker : public DataCompletionChecker {
public:
    bool isComplete(DataSource& data) final;
    std::int64_t completedLength() const override { return m_completedLength; }

protected:
    // Sets the subclass's rules back to the reply's first byte (the base's own state is reset).
    virtual void restart() = 0;
    // Sees the reply's length before its new bytes are read; may raise to end the reply.
    virtual void checkLength(std::int64_t /*length*/) {}
    // How many of the next `available` bytes to step over unread (counted off by the subclass).
    virtual std::int64_t skipUnread(std::int64_t /*available*/) { return 0; }
    // Scans `count` bytes that stand at `offset` in the reply; true once a line ended the reply
    // (completedLength set with markComplete). It sets m_scanned to where it stopped: the end of
    // the bytes, or earlier when it wants to step over bytes (skipUnread) before going on.
    virtual bool scanBytes(const char* bytes, std::int64_t count, std::int64_t offset) = 0;

    void markComplete(std::int64_t endOffset) { m_completedLength = endOffset; }

    // How far the reply has been scanned; whether the byte before it was a CR.
    std::int64_t m_scanned = 0;
    bool m_afterCR = false;

private:
    const DataSource* m_source = nullptr;
    std::int64_t m_completedLength = -1;
    bool m_complete = false;
    std::vector<char> m_chunk;
};

} // namespace pelrano
