// Queueing bytes to send, and the write straight from the caller's memory while nothing waits in
// the queue before them.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "core/system/logger.h"
#include "core/text/app_exception.h"
#include "core/threads/life_token.h"
#include "net/sockets/connection_clock.h"
#include "net/sockets/tcp_connection.h"

namespace pelrano {

void TCPConnection::sendText(const UString& text)
{
    std::int64_t length = 0;
    const char* bytes = text.toMultiByte(kCodePageOwn, &length);
    const std::string copy(bytes, static_cast<std::size_t>(length));
    sendBytes(copy.data(), static_cast<std::int64_t>(copy.size()));
}

template <typename Append> void TCPConnection::queueAndWrite(Append append)
{
    {
        std::lock_guard lock(m_queueLock);
        if (queuedBytes() > 0)
            logVerbose("Appending to existing data");
        append();
        m_batchTotal = queuedBytes();
    }
    write();
}

template <typename QueueRest>
void TCPConnection::sendFromMemory(const char* data, std::int64_t length, QueueRest queueRest)
{
    std::unique_lock lock(m_queueLock);
    // Bytes queued before these go first; a running write loop or a write hold writes later; a
    // raw write that must be repeated from the same address needs the bytes in the queue.
    if (length <= 0 || queuedBytes() > 0 || m_writeDepth > 0 || !writesFromCallersMemory() || !canWrite()) {
        lock.unlock();
        queueAndWrite([&] { queueRest(0); });
        return;
    }
    m_writeScheduled = false;
    const std::int64_t start = m_clock->nowMillis();
    UString error;
    std::int64_t taken = 0;
    std::int64_t failed = 0;
    std::optional<AppException> thrown;
    // Only raw writes run here, no handler: nothing can queue or close until the rest is queued.
    try {
        while (taken < length) {
            const std::int64_t count = memoryWriteTake(length - taken, kMemoryWriteSize);
            const std::int64_t result = writeBytes(data + taken, count, error);
            if (result < 0) {
                failed = result;
                break;
            }
            taken += result;
            if (result < count || m_clock->nowMillis() - start > kPassMillis)
                break;
        }
    } catch (const CException& failure) {
        thrown.emplace(failure);
    }
    queueRest(taken);
    // The batch is the whole send, so progress counts the bytes already written as done.
    m_batchTotal = length;
    lock.unlock();

    const LifeWatch life = lifeWatch();
    ++m_writeDepth;
    ++m_busyCounter;
    // The batch's first report, of nothing written yet, as a pass of the write loop starts with.
    handleWriteProgress(0, length);
    if (life.ended())
        return;
    if (taken > 0) {
        noteBytesWritten(taken);
        handleWriteProgress(taken, length);
        if (life.ended())
            return;
        if (m_logger != nullptr && m_logger->isDebug()) {
            const std::string line = "Wrote data, len=" + std::to_string(taken);
            logVerbose(line.c_str());
        }
    }
    if (thrown) {
        failWritePass(*thrown);
        return;
    }
    if (failed < 0)
        reportWriteError(error, failed);
    else if (taken < length)
        scheduleWrite();
    else
        handleWriteComplete();
    endWritePass(life);
}

void TCPConnection::sendBytes(const void* data, std::int64_t length)
{
    const auto* bytes = static_cast<const char*>(data);
    sendFromMemory(bytes, length, [&](std::int64_t taken) {
        if (taken < length)
            m_writeQueue.appendBytes(bytes + taken, length - taken);
    });
}

void TCPConnection::sendData(DataSource& data)
{
    queueAndWrite([&] { m_writeQueue.appendSource(data); });
}

void TCPConnection::sendTakenData(DataCollection& data)
{
    queueAndWrite([&] { appendTakingParts(m_writeQueue, data); });
}

void TCPConnection::sendTaken(DataSource& data)
{
    if (auto* collection = dynamic_cast<DataCollection*>(&data)) {
        sendTakenData(*collection);
    } else if (auto* buffer = dynamic_cast<DataBuffer*>(&data); buffer != nullptr && buffer->length() > 0) {
        // The buffer's block goes into the queue with what the socket did not take off its front.
        sendFromMemory(reinterpret_cast<const char*>(buffer->data()), buffer->length(),
                       [&](std::int64_t taken) {
                           if (taken >= buffer->length()) {
                               buffer->clear();
                               return;
                           }
                           buffer->dropFront(taken);
                           DataCollection rest;
                           rest.getParts().appendOwned(std::make_unique<DataBuffer>(std::move(*buffer)));
                           appendTakingParts(m_writeQueue, rest);
                       });
    } else {
        sendData(data);
    }
}

} // namespace pelrano
