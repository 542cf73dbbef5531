#include "net/sockets/tcp_connection.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/lists/key_value_list.h"
#include "core/system/logger.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/threads/life_token.h"
#include "core/time/date_text.h"
#include "core/time/date_time.h"
#include "net/sockets/connection_clock.h"

namespace pelrano {

namespace {

// The read buffers of one thread's connections, kept between read passes: a busy connection
// then reads into memory it has used before instead of mapping fresh pages for every pass. A
// pass takes a buffer and gives it back when it has handed its bytes on; a pass that starts
// inside another (a nested loop while the bytes are handled) takes a second one.
class ReadBuffers {
public:
    DataBuffer take()
    {
        if (m_free.empty())
            return DataBuffer();
        DataBuffer buffer = std::move(m_free.back());
        m_free.pop_back();
        return buffer;
    }

    void giveBack(DataBuffer&& buffer)
    {
        if (m_free.size() >= kKept)
            return;
        buffer.clear();
        m_free.push_back(std::move(buffer));
    }

private:
    static constexpr std::size_t kKept = 2;
    std::vector<DataBuffer> m_free;
};

thread_local ReadBuffers t_readBuffers;

// Takes a read buffer for one pass and gives it back at the end of the pass, however it ends.
class PassBuffer {
public:
    PassBuffer() : m_buffer(t_readBuffers.take()) {}
    ~PassBuffer() { t_readBuffers.giveBack(std::move(m_buffer)); }
    PassBuffer(const PassBuffer&) = delete;
    PassBuffer& operator=(const PassBuffer&) = delete;
    DataBuffer& operator*() { return m_buffer; }

private:
    DataBuffer m_buffer;
};

} // namespace

void appendTakingParts(DataCollection& to, DataCollection& from)
{
    if (&to == &from)
        return;
    List<DataSource>& parts = from.getParts();
    std::int64_t partsLength = 0;
    for (std::int32_t i = 0; i < parts.count(); ++i)
        partsLength += parts.items()[i]->length();
    if (partsLength == from.length())
        to.getParts().takeAll(parts);
    else
        to.appendSource(from);
    from.clear();
}

TCPConnection::TCPConnection() : m_clock(&systemConnectionClock())
{
}

TCPConnection::~TCPConnection()
{
    beginDestruction();
    // Only this class's own close runs here: a subclass's part is already gone.
    TCPConnection::close();
    m_logger = nullptr;
}

void TCPConnection::beginDestruction()
{
    if (m_life.ended())
        return;
    m_life.end();
    if (m_parent != nullptr)
        m_parent->childConnectionDeleted(this);
}

void TCPConnection::getStatusText(UString& out)
{
    out.clear();
    if (!isConnected()) {
        out = "Closed";
        return;
    }
    UString time;
    dateTimeText(time, m_openWallTime, kDateFlagTime | kDateFlagSeconds);
    out = "Opened ";
    out += time;
    out += " duration=";
    out.appendDouble(m_clock->nowSeconds() - m_openTime, 2);
    out += "s readBytes=";
    out += m_bytesRead;
    out += " writeBytes=";
    out += m_bytesWritten;
}

void TCPConnection::setReadCallback(ReadCallback callback, void* context)
{
    m_readCallback = callback;
    m_readCallbackContext = context;
}

void TCPConnection::setTXTRecord(const KeyValueList& list)
{
    m_txtRecord.clear();
    for (std::int32_t i = 0; i < list.count(); ++i) {
        const KeyValue* entry = list.get(i);
        UString text = entry->key;
        text += "=";
        text += entry->value;
        std::int64_t length = 0;
        const char* bytes = text.toMultiByte(kCodePageOwn, &length);
        // The length byte cannot say more; a longer entry would corrupt every entry after it.
        if (length > 255)
            throwAppException(AppException(kErrRange, AppLanguage::lookup("ERR_UNEXPECTED"), "setTXTRecord"));
        m_txtRecord.appendByte(static_cast<std::uint8_t>(length));
        m_txtRecord.appendBytes(bytes, length);
    }
}

void TCPConnection::setTXTRecordData(DataSource& data)
{
    m_txtRecord.clear();
    m_txtRecord.appendSource(data);
}

void TCPConnection::poll()
{
    const LifeWatch life = lifeWatch();
    if (isConnected()) {
        if (m_writeScheduled) {
            m_writeScheduled = false;
            handleWriteEvent();
            if (life.ended())
                return;
        }
        if (m_readScheduled) {
            m_readScheduled = false;
            readAvailable();
            if (life.ended())
                return;
        }
    }
    if ((m_opening || isConnected()) && m_busyCounter == 0 &&
        m_clock->nowSeconds() - m_lastActivityTime > static_cast<double>(m_timeout))
        checkTimeout();
}

void TCPConnection::updateActivityTime()
{
    m_lastActivityTime = m_clock->nowSeconds();
    if (m_parent != nullptr)
        m_parent->childConnectionActive(this);
}

void TCPConnection::checkTimeout()
{
    if (lifeEnded())
        return;
    handleError(AppException(kErrTimeout, AppLanguage::lookup("NET_ERR_TIMEOUT"), "checkTimeout"));
}

void TCPConnection::closeAfterError(const AppException&)
{
    if (!lifeEnded())
        close();
}

void TCPConnection::close()
{
    m_opening = false;
    {
        std::lock_guard lock(m_queueLock);
        m_writeQueue.clear();
        m_writeOffset = 0;
    }
    if (m_connected)
        log("Connection closed");
    m_connected = false;
    m_writeComplete = false;
    m_writeDepth = 0;
    m_readScheduled = false;
    m_writeScheduled = false;
    if (m_parent != nullptr)
        m_parent->childConnectionClosed(this);
}

void TCPConnection::dataReceived(const char* data, std::int32_t length)
{
    const LifeWatch life = lifeWatch();
    if (life.ended())
        return;
    updateActivityTime();
    ++m_busyCounter;
    m_bytesRead += length;
    try {
        handleBytesRead(data, length);
    } catch (...) {
        if (life.alive() && m_busyCounter > 0)
            --m_busyCounter;
        throw;
    }
    if (life.alive() && m_busyCounter > 0)
        --m_busyCounter;
}

void TCPConnection::handleBytesRead(const char* data, std::int32_t length)
{
    logVerbose("handleBytesRead");
    if (m_readCallback != nullptr)
        m_readCallback(this, data, length, m_readCallbackContext);
}

void TCPConnection::handleReadEvent()
{
    if (m_readGotData)
        readAvailable();
    else
        read();
}

UString TCPConnection::transferErrorMessage(const UString& error, std::int64_t result)
{
    UString message = AppLanguage::lookup("NET_CONNECTION_ERROR_CLOSE");
    message.appendComponent(error, ".\n");
    UString tail = "error=";
    tail += result;
    message.appendComponent(tail, "\n");
    return message;
}

std::int64_t TCPConnection::read()
{
    const LifeWatch life = lifeWatch();
    m_readScheduled = false;
    std::int64_t total = 0;
    const std::int64_t start = m_clock->nowMillis();
    UString error;
    PassBuffer pass;
    DataBuffer& collected = *pass;
    try {
        while (life.alive() && canRead()) {
            // A receiver with room for a large reply takes the bytes straight into it, each read
            // handed on at once; the pass then ends on time alone.
            std::int64_t room = 0;
            char* direct = collected.length() == 0 ? directReadRoom(room) : nullptr;
            if (direct != nullptr && room >= kReadSize) {
                const std::int64_t want = std::min(room, kDirectReadSize);
                const std::int64_t result = readBytes(direct, want, error);
                if (result > 0) {
                    updateActivityTime();
                    total += result;
                    dataReceived(direct, static_cast<std::int32_t>(result));
                    if (life.ended())
                        return 0;
                    // As below: a short read emptied the socket.
                    if (m_clock->nowMillis() - start > kPassMillis || (result < want && shortReadEmpties())) {
                        scheduleRead();
                        break;
                    }
                    continue;
                }
                if (result == 0) {
                    scheduleRead();
                    break;
                }
                if (isConnected()) {
                    const UString message = transferErrorMessage(error, result);
                    logError(message);
                    handleError(AppException(static_cast<std::int32_t>(result), message, "read()"));
                }
                break;
            }
            // Read straight into the collecting buffer: one copy fewer. The pass buffer is kept
            // for the thread's next pass, so it is made as large as a pass at once, and one read
            // asks for all the room left of what the receiver takes at a time (readPassBytes): a
            // fast peer's body arrives in few large reads, handed on (and written to its file) in
            // writes as large.
            const std::int64_t length = collected.length();
            const std::int64_t limit = std::clamp<std::int64_t>(readPassBytes(), 1, kReadPassLimit);
            const std::int64_t want = std::max<std::int64_t>(limit - length, 1);
            if (collected.capacity() < std::max(kReadPassLimit, length + want))
                collected.ensureCapacity(std::max(kReadPassLimit, length + want));
            const std::int64_t result = readBytes(collected.data() + length, want, error);
            if (result < 0) {
                if (collected.length() > 0) {
                    dataReceived(reinterpret_cast<const char*>(collected.data()),
                                 static_cast<std::int32_t>(collected.length()));
                    collected.clear();
                    if (life.ended())
                        return 0;
                }
                if (isConnected()) {
                    const UString message = transferErrorMessage(error, result);
                    logError(message);
                    handleError(AppException(static_cast<std::int32_t>(result), message, "read()"));
                }
                break;
            }
            if (result == 0) {
                scheduleRead();
                break;
            }
            updateActivityTime();
            total += result;
            collected.setLength(length + result);
            if (life.ended())
                return 0;
            // A read that came short emptied the socket: asking again would only be refused.
            if (m_clock->nowMillis() - start > kPassMillis || (result < want && shortReadEmpties())) {
                scheduleRead();
                break;
            }
            // A full buffer is handed on and the pass reads on: a fast peer costs one raw read per
            // kReadPassLimit bytes, not a trip through the event loop as well.
            if (collected.length() >= limit) {
                dataReceived(reinterpret_cast<const char*>(collected.data()),
                             static_cast<std::int32_t>(collected.length()));
                collected.clear();
                if (life.ended())
                    return 0;
            }
        }
        if (life.ended())
            return 0;
        if (collected.length() > 0)
            dataReceived(reinterpret_cast<const char*>(collected.data()),
                         static_cast<std::int32_t>(collected.length()));
        if (life.ended())
            return 0;
        updateReadLowWater();
        return life.ended() ? 0 : total;
    } catch (const CException& failure) {
        if (life.ended())
            return 0;
        reportFailure("read()", AppException(failure));
        return life.ended() ? 0 : total;
    }
}

void TCPConnection::updateReadLowWater()
{
    std::int64_t room = 0;
    const std::int64_t awaited = directReadRoom(room) != nullptr ? awaitedBytes() : 0;
    // Only bytes surely on their way: the peer sends no more than it announced before it waits
    // for the next command.
    const std::int64_t wanted = std::min(kReadLowWaterMost, awaited - kReadLowWaterMargin);
    const std::int64_t mark = wanted >= kReadSize ? wanted : 1;
    if (mark != m_readLowWater)
        setReadLowWater(mark);
}

std::int64_t TCPConnection::readBytes(void*, std::int64_t, UString&)
{
    throwAppException(AppException(kErrUnexpected, "Not implemented", "readBytes"));
}

bool TCPConnection::readAvailable()
{
    const LifeWatch life = lifeWatch();
    m_readGotData = false;
    std::int64_t result = 0;
    guardEvent([this, &result] { result = read(); });
    if (result > 0) {
        if (life.alive())
            m_readGotData = true;
        return true;
    }
    return false;
}

void TCPConnection::handleError(const AppException& error)
{
    closeAfterError(error);
}

void TCPConnection::guardEvent(const std::function<void()>& work)
{
    const LifeWatch life = lifeWatch();
    try {
        work();
    } catch (const CException& failure) {
        if (life.alive())
            reportFailure("event", AppException(failure));
    } catch (const std::exception& failure) {
        if (life.alive())
            reportFailure("event", AppException(kErrUnexpected, failure.what(), "event"));
    }
}

void TCPConnection::reportFailure(const char* context, const AppException& failure)
{
    logException(context, failure);
    handleError(failure);
}

void TCPConnection::handleWriteEvent()
{
    if (hasPendingWrite())
        write();
    else if (m_writeComplete && m_closeWhenWritten)
        close();
}

void TCPConnection::handleCompletion()
{
    logVerbose("handleCompletion");
    close();
}

void TCPConnection::handleWriteComplete()
{
    logVerbose("handleWriteComplete");
    m_writeComplete = true;
}

void TCPConnection::handleConnected()
{
    m_connected = true;
    m_writeDepth = 0;
    m_readScheduled = false;
    m_writeScheduled = false;
    m_writeComplete = false;
    m_openTime = m_clock->nowSeconds();
    m_openWallTime = nowAbsoluteTime();
    updateActivityTime();
}

void TCPConnection::beginOpening()
{
    updateActivityTime();
    enableTimer();
    m_writeDepth = 0;
    m_busyCounter = 0;
    m_opening = true;
}

std::int64_t TCPConnection::writeBuffer(DataBuffer& buffer, UString& error)
{
    return writeBytes(buffer.data(), buffer.length(), error);
}

std::int64_t TCPConnection::writeBytes(const void*, std::int64_t, UString&)
{
    throwAppException(AppException(kErrUnexpected, "Not implemented", "writeBytes"));
}

void TCPConnection::write()
{
    const LifeWatch life = lifeWatch();
    if (m_writeDepth > 0) {
        // Queued from a handler inside the loop or under a write hold: the next event or tick
        // writes it, rather than leaving it until some later send.
        scheduleWrite();
        return;
    }
    if (!canWrite()) {
        scheduleWrite();
        return;
    }
    m_writeScheduled = false;
    std::int64_t total = 0;
    // Bytes written in this pass leave the queue in one step (before any handler that may look
    // at or clear the queue, and at the end).
    std::int64_t consumed = 0;
    const auto flushConsumed = [this, &consumed] {
        // A handler may have closed the connection and so emptied the queue meanwhile.
        if (consumed > 0)
            dropWritten(std::min(consumed, queuedBytes()));
        consumed = 0;
    };
    const auto progress = [this, &consumed] {
        const std::int64_t done = m_batchTotal - (queuedBytes() - consumed);
        handleWriteProgress(done, m_batchTotal);
    };
    progress();
    if (life.ended())
        return;
    ++m_writeDepth;
    ++m_busyCounter;
    const std::int64_t start = m_clock->nowMillis();
    std::unique_lock lock(m_queueLock);
    try {
        UString error;
        while (life.alive() && queuedBytes() > consumed && canWrite()) {
            std::int64_t count = 0;
            bool fileNext = false;
            const std::int64_t result = writeQueued(consumed, count, fileNext, error);
            if (result < 0) {
                flushConsumed();
                reportWriteError(error, result);
                break;
            }
            if (result == 0) {
                scheduleWrite();
                break;
            }
            noteBytesWritten(result);
            consumed += result;
            total += result;
            progress();
            if (life.ended()) {
                static_cast<void>(lock.release()); // the lock went with the object
                return;
            }
            if (m_logger != nullptr && m_logger->isDebug()) {
                const std::string line = "Wrote data, len=" + std::to_string(result);
                logVerbose(line.c_str());
            }
            if (result < count) {
                scheduleWrite();
                break;
            }
            // Bytes held back for a file's first bytes wait for that file's send, not a tick.
            if (!fileNext && m_clock->nowMillis() - start > kPassMillis) {
                scheduleWrite();
                break;
            }
        }
        if (life.ended()) {
            static_cast<void>(lock.release());
            return;
        }
        flushConsumed();
        const bool empty = queuedBytes() == 0;
        lock.unlock();
        if (empty && total > 0)
            handleWriteComplete();
    } catch (const CException& failure) {
        if (life.ended()) {
            static_cast<void>(lock.release());
            return;
        }
        flushConsumed();
        if (lock.owns_lock())
            lock.unlock();
        failWritePass(AppException(failure));
        return;
    }
    endWritePass(life);
}

void TCPConnection::reportWriteError(const UString& error, std::int64_t result)
{
    if (!isConnected())
        return;
    const UString message = transferErrorMessage(error, result);
    logError("write()");
    handleError(AppException(kErrSocketWrite, message, ""));
}

void TCPConnection::failWritePass(const AppException& failure)
{
    --m_writeDepth;
    --m_busyCounter;
    reportFailure("write()", failure);
}

void TCPConnection::endWritePass(const LifeWatch& life)
{
    if (life.ended())
        return;
    // Only bytes the socket took were activity (noteBytesWritten): a pass that wrote nothing to a
    // peer that reads nothing leaves the inactivity time running.
    lowerWriteHold();
    if (m_busyCounter > 0)
        --m_busyCounter;
}

void TCPConnection::noteBytesWritten(std::int64_t n)
{
    updateActivityTime();
    m_bytesWritten += n;
    handleBytesWritten(n);
}

std::int64_t TCPConnection::queuedMemoryBytes()
{
    std::lock_guard lock(m_queueLock);
    std::int64_t memory = 0;
    List<DataSource>& parts = m_writeQueue.getParts();
    for (std::int32_t i = 0; i < parts.count(); ++i) {
        if (dynamic_cast<DataBuffer*>(parts.items()[i]) != nullptr)
            memory += parts.items()[i]->length();
    }
    // Written bytes not yet cut off the front count no more.
    if (parts.count() > 0 && dynamic_cast<DataBuffer*>(parts.items()[0]) != nullptr)
        memory -= std::min(m_writeOffset, parts.items()[0]->length());
    return memory;
}

void TCPConnection::dropWritten(std::int64_t n)
{
    m_writeOffset += n;
    if (m_writeOffset >= m_writeQueue.length()) {
        m_writeQueue.clear();
        m_writeOffset = 0;
        return;
    }
    // Whole parts written go at once. A memory part being written drops its written front
    // without moving the rest; any other part is cut only once half of it is written, so its
    // remaining bytes are moved at most as often as its size halves.
    List<DataSource>& parts = m_writeQueue.getParts();
    std::int32_t whole = 0;
    while (whole < parts.count() && m_writeOffset >= parts.items()[whole]->length())
        m_writeOffset -= parts.items()[whole++]->length();
    // Cutting exactly the whole parts deletes them and leaves the next part untouched.
    std::int64_t cut = 0;
    for (std::int32_t i = 0; i < whole; ++i)
        cut += parts.items()[i]->length();
    DataSource* current = parts.items()[whole];
    if (auto* memory = dynamic_cast<DataBuffer*>(current); memory != nullptr && m_writeOffset > 0) {
        memory->dropFront(m_writeOffset);
        m_writeOffset = 0;
    } else if (m_writeOffset * 2 >= current->length()) {
        cut += m_writeOffset;
        m_writeOffset = 0;
    }
    if (cut > 0)
        m_writeQueue.removeFromStart(cut);
}

std::int64_t TCPConnection::writeQueued(std::int64_t from, std::int64_t& count, bool& fileNext,
                                        UString& error)
{
    fileNext = false;
    if (writesFromQueueMemory() || sendsFromFiles()) {
        std::int64_t at = m_writeOffset + from;
        List<DataSource>& parts = m_writeQueue.getParts();
        std::int32_t index = 0;
        while (index < parts.count() && at >= parts.items()[index]->length())
            at -= parts.items()[index++]->length();
        if (index < parts.count()) {
            DataSource* part = parts.items()[index];
            if (dynamic_cast<DataBuffer*>(part) != nullptr) {
                if (writesFromQueueMemory())
                    return writeMemoryParts(index, at, count, fileNext, error);
            } else if (sendsFromFiles()) {
                int fd = -1;
                std::int64_t fileOffset = 0;
                const std::int64_t inFile = part->fileExtent(at, part->length() - at, fd, fileOffset);
                if (inFile > 0) {
                    count = std::min(inFile, kFileWriteSize);
                    return writeFileRange(fd, fileOffset, count, error);
                }
            }
        }
    }
    count = std::min(queuedBytes() - from, kChunkSize);
    m_chunk.resize(count);
    m_writeQueue.read(m_chunk.data(), m_writeOffset + from, count);
    return writeBuffer(m_chunk, error);
}

std::int64_t TCPConnection::writeMemoryParts(std::int32_t index, std::int64_t at, std::int64_t& count,
                                             bool& fileNext, UString& error)
{
    List<DataSource>& parts = m_writeQueue.getParts();
    iovec pieces[kMostPieces];
    int used = 0;
    count = 0;
    for (; index < parts.count() && used < kMostPieces && count < kMemoryWriteSize; ++index) {
        auto* memory = dynamic_cast<DataBuffer*>(parts.items()[index]);
        if (memory == nullptr)
            break;
        const std::int64_t take = memoryWriteTake(memory->length() - at, kMemoryWriteSize - count);
        if (take > 0) {
            pieces[used].iov_base = memory->data() + at;
            pieces[used].iov_len = static_cast<std::size_t>(take);
            ++used;
            count += take;
        }
        at = 0;
    }
    // The memory run ends at a file part that goes from its file next: the head of a file reply.
    fileNext = index < parts.count() && dynamic_cast<DataBuffer*>(parts.items()[index]) == nullptr &&
               sendsFromFiles();
    m_fileSendFollows = fileNext;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_fileSendFollows};
    if (used == 1)
        return writeBytes(pieces[0].iov_base, count, error);
    return writePieces(pieces, used, error);
}

std::int64_t TCPConnection::writePieces(const iovec* pieces, int count, UString& error)
{
    std::int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        const auto length = static_cast<std::int64_t>(pieces[i].iov_len);
        const std::int64_t result = writeBytes(pieces[i].iov_base, length, error);
        if (result < 0)
            return total > 0 ? total : result;
        total += result;
        if (result < length)
            break;
    }
    return total;
}

std::int64_t TCPConnection::writeFileRange(int, std::int64_t, std::int64_t, UString&)
{
    throwAppException(AppException(kErrUnexpected, "Not implemented", "writeFileRange"));
}

bool TCPConnection::hasPendingWrite()
{
    std::lock_guard lock(m_queueLock);
    return queuedBytes() > 0;
}

void TCPConnection::log(const char* text)
{
    if (m_logger != nullptr)
        m_logger->log(text);
}

void TCPConnection::log(const UString& text)
{
    if (m_logger != nullptr)
        m_logger->log(text);
}

void TCPConnection::logVerbose(const char* text)
{
    if (m_logger != nullptr)
        m_logger->debug(text);
}

void TCPConnection::logException(const char* context, const AppException& error)
{
    UString text = context;
    text += " ";
    text += error.message;
    text += " ";
    text += error.codeText;
    logError(text);
}

void TCPConnection::logError(const char* text)
{
    logError(UString(text));
}

void TCPConnection::logError(const UString& text)
{
    UString line = "Error ";
    line += text;
    log(line);
}

} // namespace pelrano
