#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <functional>
#include <mutex>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/text/core_class.h"
#include "core/text/ustring.h"
#include "core/threads/life_token.h"

namespace pelrano {

class AppException;
class ConnectionClock;
class DataSource;
class KeyValueList;
class Logger;

// Appends from's bytes to `to` by moving from's parts over (a part is not copied), or by a copy
// when from has bytes consumed off its front that its parts still hold; from is left empty.
void appendTakingParts(DataCollection& to, DataCollection& from);

// The socket-independent base of every TCP connection: outgoing, listening and per-peer. It
// keeps the write queue and its chunked write loop, the chunked read loop that hands received
// bytes to the protocol code, the activity time and the inactivity time-out checked on every
// timer tick, the byte counters, the logger, the parent (server) connection, the peer host
// name and the DNS-SD service name, type and TXT record a listening connection announces. The
// raw transfer (canRead, canWrite, readBytes, writeBytes) and the 100 ms timer come from
// TCPConnectionImpl.
//
// Destruction from a handler: any overridable handler may destroy the connection. Every loop
// here takes lifeWatch() before such a call, asks it afterwards and touches nothing of the
// object once it has ended; subclasses and owners that call in do the same. The life ends as
// the first step of destruction (beginDestruction), so a handler run by a destructor's close
// already finds it ended.
//
// Activity is a byte read or a byte the socket took: a write pass that wrote nothing (the peer
// reads nothing, its window is shut) is none, so such a connection times out with its bytes unsent
// however many passes try.
//
// Errors are AppExceptions passed to handleError (the base closes the connection): kErrTimeout
// for the inactivity time-out ("NET_ERR_TIMEOUT"), kErrSocketWrite for a write error, the
// negative raw result for a read error, each with the translated "NET_CONNECTION_ERROR_CLOSE"
// text and the raw error text.
//
// Thread: the loop thread that owns the connection. The queue lock (recursive) guards the
// write queue, so bytes may be queued from another thread; TCPConnectionImpl posts the write
// itself to the owner's loop.
class TCPConnection : public CoreClass {
public:
    // Most bytes handed to one raw write of the chunked write loop.
    static constexpr std::int64_t kChunkSize = 10000;
    // Most bytes asked of one raw read: large enough that a fast peer costs few system calls.
    static constexpr std::int64_t kReadSize = 64 * 1024;
    // One read or write pass stops after this many milliseconds and leaves the rest for the
    // next event or tick.
    static constexpr std::int64_t kPassMillis = 200;
    // Most bytes one read pass collects before it hands them to the protocol code (then reads on
    // until the socket is empty or kPassMillis have passed): on loopback 200 ms can bring
    // hundreds of megabytes, which are never handed on in one call. Kept small enough that the
    // bytes are still in the processor's cache when the protocol code copies them on (into a
    // spool file, say): a hand-over of megabytes makes that copy several times slower.
    static constexpr std::int64_t kReadPassLimit = 256 * 1024;
    // Most bytes asked of one raw read into a receiver's own room (directReadRoom).
    static constexpr std::int64_t kDirectReadSize = 16 * 1024 * 1024;
    static constexpr std::int32_t kDefaultTimeout = 60;
    // While a receiver awaits many more bytes of a reply it has room for, the socket wakes the
    // loop only once this many have queued (or the rest of what it awaits, less
    // kReadLowWaterMargin): a sender on the same machine wakes the reader, and handles its window
    // updates, once a megabyte instead of once a segment, and sends faster for it. A peer that
    // slows down is still read at every timer tick (a pass that came short reads again then).
    static constexpr std::int64_t kReadLowWaterMost = 1024 * 1024;
    // Kept off the low-water mark: bytes of the awaited rest a TLS layer may already hold.
    static constexpr std::int64_t kReadLowWaterMargin = 64 * 1024;
    // Most bytes of a memory part of the write queue handed to one raw write, straight from the
    // part's own memory (other parts go through the kChunkSize buffer).
    static constexpr std::int64_t kMemoryWriteSize = 1024 * 1024;
    // A memory part whose rest past kMemoryWriteSize is shorter than this goes whole in that write.
    static constexpr std::int64_t kMemoryTailSize = 64 * 1024;
    // Most memory parts of the write queue handed to one raw write of pieces (writePieces).
    static constexpr int kMostPieces = 16;
    // Most bytes of a file part handed to one raw send from its file (writeFileRange); the socket
    // takes what fits.
    static constexpr std::int64_t kFileWriteSize = 16 * 1024 * 1024;

    TCPConnection();
    ~TCPConnection() override;
    TCPConnection(const TCPConnection&) = delete;
    TCPConnection& operator=(const TCPConnection&) = delete;

    // The connection's life, to take before a call that may destroy the connection and to ask
    // afterwards (life_token.h).
    LifeWatch lifeWatch() const { return m_life.watch(); }

    // "Closed", or "Opened <time of day> duration=<s>s readBytes=<n> writeBytes=<n>".
    virtual void getStatusText(UString& out);
    virtual void setParentConnection(TCPConnection* parent) { m_parent = parent; }
    TCPConnection* getParentConnection() const { return m_parent; }
    virtual void childConnectionActive(TCPConnection*) {}
    virtual void childConnectionClosed(TCPConnection*) {}
    virtual void childConnectionDeleted(TCPConnection*) {}

    using ReadCallback = void (*)(TCPConnection* connection, const char* data, std::int32_t length,
                                  void* context);
    virtual void setReadCallback(ReadCallback callback, void* context);
    virtual double getLastActivityTime() const { return m_lastActivityTime; }
    virtual void setServiceName(const UString& name) { m_serviceName = name; }
    virtual const UString& getServiceName() const { return m_serviceName; }
    virtual void setHostName(const UString& name) { m_hostName = name; }
    virtual const UString& getHostName() const { return m_hostName; }
    // The TXT record: one length byte and the 8-bit "key=value" per entry, in list order.
    // Each entry must fit 255 bytes; a longer one raises AppException kErrRange.
    virtual void setTXTRecord(const KeyValueList& list);
    virtual void setTXTRecordData(DataSource& data);
    DataBuffer& getTXTRecord() { return m_txtRecord; }
    const UString& getServiceType() const { return m_serviceType; }
    void setServiceType(const UString& type) { m_serviceType = type; }

    virtual void enableTimer() {}
    // The timer tick: scheduled writes and reads, then the inactivity check.
    virtual void poll();
    virtual void updateActivityTime();
    virtual void checkTimeout();
    // Bytes of the current batch written so far, of its total (both past 2^31 for a large send).
    virtual void handleWriteProgress(std::int64_t /*written*/, std::int64_t /*total*/) {}
    // The socket has just taken `bytes` more of the queue (they reached the peer's side). Called
    // inside the write pass, the queue's lock held: it must neither send nor close.
    virtual void handleBytesWritten(std::int64_t /*bytes*/) {}
    virtual void setTimeout(std::int32_t seconds) { m_timeout = seconds; }
    virtual std::int32_t getTimeout() const { return m_timeout; }
    virtual void resetTimeout() { setTimeout(kDefaultTimeout); }
    virtual bool isConnected() const { return m_connected; }
    virtual bool isOpening() const { return m_opening; }
    virtual void closeAfterError(const AppException& error);
    // Clears the queue and the state, logs "Connection closed" when it was connected, and
    // tells the parent last (the parent may destroy the connection in that call).
    virtual void close();
    virtual void dataReceived(const char* data, std::int32_t length);
    // Memory of the receiver where the read loop may put the next bytes directly (a large reply
    // kept in one block: the bytes are not copied from the read buffer), room := how many fit;
    // they are then handed on with dataReceived at that address. Null (the default): none.
    virtual char* directReadRoom(std::int64_t& room)
    {
        room = 0;
        return nullptr;
    }
    // Bytes the receiver knows the peer is still to send before it can answer (the rest of an
    // announced literal it has room for); 0 (the default): unknown.
    virtual std::int64_t awaitedBytes() { return 0; }
    // Most bytes the read pass collects before it hands them on (asked before each raw read, at
    // most kReadPassLimit): a receiver that keeps what it is handed while it waits (for its
    // peer to read its answers, say) asks for less, so that it holds no more than that.
    virtual std::int64_t readPassBytes() { return kReadPassLimit; }
    // The socket's receive low-water mark: the loop is woken once this many bytes have queued
    // (1: at the first byte). The base keeps none; TCPConnectionImpl sets SO_RCVLOWAT.
    virtual void setReadLowWater(std::int64_t bytes) { m_readLowWater = bytes; }
    virtual void handleBytesRead(const char* data, std::int32_t length);
    virtual void handleReadEvent();
    virtual bool canRead() { return false; }
    virtual void scheduleRead() { m_readScheduled = true; }
    // The read loop; the bytes handed on (0 when the connection was destroyed meanwhile).
    virtual std::int64_t read();
    // A raw read: bytes read, 0 for nothing now, negative with `error` filled on failure.
    virtual std::int64_t readBytes(void* buffer, std::int64_t size, UString& error);
    // Whether a raw read that got fewer bytes than asked for left nothing behind to read now
    // (true of a plain socket, not of a TLS session that may keep bytes of its own).
    virtual bool shortReadEmpties() const { return false; }
    virtual bool readAvailable();
    virtual void handleError(const AppException& error);
    virtual void handleWriteEvent();
    virtual void handleCompletion();
    virtual void handleWriteComplete();
    virtual void handleConnected();
    virtual void beginOpening();
    virtual bool canWrite() { return false; }
    virtual std::int64_t writeBuffer(DataBuffer& buffer, UString& error);
    // A raw write: bytes accepted, 0 when the socket takes nothing now, negative with `error`
    // filled on failure.
    virtual std::int64_t writeBytes(const void* data, std::int64_t length, UString& error);
    // Whether writeBytes may be handed a queued memory part's own memory: false where a write
    // that took nothing must be repeated from the same address (a TLS session), and the bytes
    // then go through the chunk buffer, which keeps its block.
    virtual bool writesFromQueueMemory() const { return true; }
    // Whether a send may write from the caller's own bytes at once, while nothing is queued before
    // them (what the socket does not take is queued): on the thread that writes, and where a raw
    // write need not be repeated from the same address.
    virtual bool writesFromCallersMemory() const { return writesFromQueueMemory(); }
    // A raw write of the pieces in order as one (memory parts of the write queue, nothing copied):
    // bytes accepted in all, answered as writeBytes answers. The base writes them one by one with
    // writeBytes until one is not taken whole.
    virtual std::int64_t writePieces(const iovec* pieces, int count, UString& error);
    // Whether writeFileRange sends the queue's file parts straight from their files: false where
    // the bytes must pass through this process (a TLS session), and they then go through the
    // chunk buffer.
    virtual bool sendsFromFiles() const { return false; }
    // Whether the memory bytes of the raw write under way (writeBytes, writePieces) are followed
    // at once by a send of a file part from its file (a reply's head before its file body): a
    // socket may then hold their last partial packet back for the file's first bytes.
    bool fileSendFollows() const { return m_fileSendFollows; }
    // A raw send of up to count bytes of the open file fd from fileOffset: bytes sent, 0 when the
    // socket takes nothing now, negative with `error` filled on failure, which includes a file that
    // ends before fileOffset (it shrank while queued: the bytes promised cannot come).
    virtual std::int64_t writeFileRange(int fd, std::int64_t fileOffset, std::int64_t count, UString& error);
    virtual void scheduleWrite() { m_writeScheduled = true; }
    // The write loop.
    virtual void write();
    virtual void sendText(const UString& text);
    // Writes from data at once while nothing is queued and no write runs or is held; queues a copy
    // of what the socket did not take. A write that fails here ends as one of write() does, so the
    // connection may be gone when this returns.
    virtual void sendBytes(const void* data, std::int64_t length);
    // Queues the source (taken into the queue's parts, see DataCollection).
    virtual void sendData(DataSource& data);
    // Queues data's bytes by moving its parts into the queue, so a large memory part is not
    // copied; data is left empty.
    virtual void sendTakenData(DataCollection& data);
    // Queues data's bytes, taking them over where that copies nothing: a collection's parts (as
    // sendTakenData), a memory buffer's block (written from at once as sendBytes writes, and what
    // the socket did not take queued in that block); any other source as sendData queues it. data is
    // left empty (a buffer or collection) or unchanged.
    void sendTaken(DataSource& data);
    virtual bool hasPendingWrite();
    virtual void setCloseWhenWritten(bool on) { m_closeWhenWritten = on; }
    bool closesWhenWritten() const { return m_closeWhenWritten; }
    virtual void setLogger(Logger* logger) { m_logger = logger; }
    virtual void log(const char* text);
    virtual void logVerbose(const char* text);
    virtual void logException(const char* context, const AppException& error);
    virtual void logError(const char* text);
    virtual Logger* getLogger() const { return m_logger; }

    void log(const UString& text);
    void logError(const UString& text);

    // The clock of activity times and pass limits; the program's monotonic clock unless a test
    // hands in its own (not owned; must outlive the connection).
    void setClock(ConnectionClock& clock) { m_clock = &clock; }
    ConnectionClock& clock() const { return *m_clock; }

    std::int64_t bytesRead() const { return m_bytesRead; }
    std::int64_t bytesWritten() const { return m_bytesWritten; }

protected:
    // The first step of every destructor level, done once: ends the connection's life (every
    // watch taken of it answers ended) and tells the parent (which takes it off its list) before any close
    // runs, so a close that reports to the parent finds the child no longer listed.
    void beginDestruction();
    // Whether destruction has begun: a handler reached from a destructor's close touches nothing.
    bool lifeEnded() const { return m_life.ended(); }
    // Runs one step of the connection (a socket event, a posted task, a scheduled read): a
    // failure leaving it, the program's own or a standard one (its what() as the message, code
    // kErrUnexpected), is reported by reportFailure unless the connection was destroyed
    // meanwhile, and goes no further.
    void guardEvent(const std::function<void()>& work);
    // The one report of a failure: the log line with its reason ("Error <context> <message>
    // <code>"), then handleError. The connection may be gone afterwards.
    void reportFailure(const char* context, const AppException& failure);

    // A handler above zero holds the writes: write() returns at once without sending (a server
    // connection queues its whole reply while the protocol code runs).
    void raiseWriteHold() { ++m_writeDepth; }
    void lowerWriteHold()
    {
        if (m_writeDepth > 0)
            --m_writeDepth;
    }
    // The message of read and write errors: NET_CONNECTION_ERROR_CLOSE, the error text, result.
    static UString transferErrorMessage(const UString& error, std::int64_t result);

    std::recursive_mutex m_queueLock;

    // Bytes queued and not yet written.
    std::int64_t queuedBytes() { return m_writeQueue.length() - m_writeOffset; }
    // Of those, the bytes held in memory (not the parts sent from their files). Time linear in
    // the parts queued.
    std::int64_t queuedMemoryBytes();

private:
    // Runs append under the queue lock, then the write loop.
    template <typename Append> void queueAndWrite(Append append);
    // Raw writes of data while nothing is queued before it, then queueRest(bytes taken) queues the
    // rest under the queue lock, then the handlers a write pass calls; else queueRest(0) and write().
    template <typename QueueRest>
    void sendFromMemory(const char* data, std::int64_t length, QueueRest queueRest);
    // A raw write's failure, reported as the write loop reports it (only while connected).
    void reportWriteError(const UString& error, std::int64_t result);
    // The end of a write pass that raised an exception: the write depth and busy counter are
    // lowered, then the error handled. The connection may be gone afterwards.
    void failWritePass(const AppException& failure);
    // A raw write took n bytes: the activity time, the byte count, handleBytesWritten.
    void noteBytesWritten(std::int64_t n);
    // The end of a write pass unless the connection is gone: write depth, busy counter.
    void endWritePass(const LifeWatch& life);
    // How many of `left` bytes of memory to offer one raw write with `room` bytes of it free: at
    // most room, but never all of it just short of the end, whose last bytes would then make a
    // raw write (and a packet) of their own, the small tail of a reply the peer waits for.
    static std::int64_t memoryWriteTake(std::int64_t left, std::int64_t room)
    {
        return left - room < kMemoryTailSize ? left : room;
    }
    // Forgets the first n unwritten bytes (see m_writeOffset).
    void dropWritten(std::int64_t n);
    // One raw write of the unwritten bytes from offset `from` on: the memory parts there as pieces
    // straight from their own memory, a file part straight from its file, else through the chunk
    // buffer. `count` is the number of bytes offered; `fileNext` tells whether they were offered as
    // bytes a file send follows at once (fileSendFollows).
    std::int64_t writeQueued(std::int64_t from, std::int64_t& count, bool& fileNext, UString& error);
    // writeQueued's memory pieces: the memory parts from part `index` on (`at` bytes into the
    // first), as many as kMostPieces and kMemoryWriteSize allow.
    std::int64_t writeMemoryParts(std::int32_t index, std::int64_t at, std::int64_t& count, bool& fileNext,
                                  UString& error);

    // The low-water mark of the end of the last read pass: a peer's bytes are worth one wake-up
    // of the loop per kReadLowWaterMost while a large reply's rest is awaited (see read()).
    void updateReadLowWater();

    std::int32_t m_timeout = kDefaultTimeout;
    std::int64_t m_readLowWater = 1;
    UString m_hostName;
    bool m_connected = false;
    Logger* m_logger = nullptr;
    double m_lastActivityTime = 0;
    UString m_serviceType;
    DataBuffer m_txtRecord;
    UString m_serviceName;
    bool m_opening = false;
    bool m_readGotData = false;
    bool m_writeScheduled = false;
    bool m_readScheduled = false;
    std::int32_t m_writeDepth = 0;
    bool m_closeWhenWritten = false;
    bool m_writeComplete = false;
    DataCollection m_writeQueue;
    // Bytes at the front of the write queue already written and not yet cut off it: the first
    // memory part is cut (a move of the rest) only once half of it is written, so writing a
    // large part in many passes moves no more bytes than it writes.
    std::int64_t m_writeOffset = 0;
    // Set during a raw write of memory parts that a file part follows (fileSendFollows).
    bool m_fileSendFollows = false;
    std::int32_t m_busyCounter = 0;
    std::int64_t m_batchTotal = 0;
    std::int64_t m_bytesWritten = 0;
    std::int64_t m_bytesRead = 0;
    double m_openTime = 0;
    double m_openWallTime = 0;
    TCPConnection* m_parent = nullptr;
    ReadCallback m_readCallback = nullptr;
    void* m_readCallbackContext = nullptr;
    ConnectionClock* m_clock;
    DataBuffer m_chunk;
    LifeToken m_life;
};

} // namespace pelrano
