#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "core/bytes/data_file_source.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"

namespace pelrano {

// One message waiting to be sent: its envelope recipients and its whole text (header and body as
// sent after DATA) in a temporary file. Destroying the record closes the file, which deletes it.
class SendMessageInfo {
public:
    // Binds a source to a new temporary file deleted when its last user closes it.
    using TempFileOpening = std::function<void(DataFileSource& source)>;

    // Appended bytes collect in memory up to this many, then go to the file.
    static constexpr std::int64_t kWriteCache = 500000;

    // The file is opened through the opener at once (the settings' openTempFile with the suffix
    // "txt" in the program).
    explicit SendMessageInfo(const TempFileOpening& openTempFile);
    virtual ~SendMessageInfo();
    SendMessageInfo(const SendMessageInfo&) = delete;
    SendMessageInfo& operator=(const SendMessageInfo&) = delete;

    StringList recipients;
    DataFileSource messageData;
};

// The messages of a sending job, in the order they go, and what became of the last attempt. The
// first message leaves the queue (and its file goes) only once the server has accepted it; after
// a failure it stays first, with every message behind it, so that whoever keeps the queue can
// send them later: nothing is lost.
//
// Shared between the job and its creator (who may keep it past the job's end). Main thread.
class EmailSendQueue {
public:
    bool isEmpty() const { return m_messages.empty(); }
    std::int32_t count() const { return static_cast<std::int32_t>(m_messages.size()); }
    SendMessageInfo& front() { return *m_messages.front(); }
    SendMessageInfo& at(std::int32_t index) { return *m_messages.at(static_cast<std::size_t>(index)); }
    void append(std::unique_ptr<SendMessageInfo> message) { m_messages.push_back(std::move(message)); }
    // Takes the first message out of the queue (deleting it deletes its file).
    std::unique_ptr<SendMessageInfo> takeFront();

    // The last failure: which message (its recipients, joined by ", ") and why; empty texts
    // after a success.
    const UString& failedRecipients() const { return m_failedRecipients; }
    const UString& failureReason() const { return m_failureReason; }
    void setFailure(const UString& recipients, const UString& reason);
    void clearFailure();

private:
    std::deque<std::unique_ptr<SendMessageInfo>> m_messages;
    UString m_failedRecipients;
    UString m_failureReason;
};

} // namespace pelrano
