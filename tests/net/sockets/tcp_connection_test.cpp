#include "net/sockets/tcp_connection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/bytes/data_fd_source.h"
#include "core/bytes/data_source_dummy.h"
#include "core/lists/key_value_list.h"
#include "net/support/net_helpers.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

TEST(TCPConnection, TxtRecordIsLengthPrefixedKeyValueTexts)
{
    TCPConnection connection;
    KeyValueList list;
    connection.setTXTRecord(list);
    EXPECT_EQ(connection.getTXTRecord().length(), 0);

    list.put("a", "1");
    list.put("bb", "22");
    connection.setTXTRecord(list);
    const std::string expected = "\x03"
                                 "a=1\x05"
                                 "bb=22";
    DataBuffer& record = connection.getTXTRecord();
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(record.data()), static_cast<std::size_t>(record.length())),
        expected);
}

TEST(TCPConnection, TxtEntryLongerThanItsLengthByteIsRefused)
{
    TCPConnection connection;
    KeyValueList list;
    list.put("k", std::string(254, 'v').c_str());
    EXPECT_THROW(connection.setTXTRecord(list), AppException);
}

TEST(TCPConnection, ClosedConnectionSaysClosedAndStillTellsItsParent)
{
    struct Parent : TCPConnection {
        int closed = 0;
        void childConnectionClosed(TCPConnection*) override { ++closed; }
    } parent;
    TCPConnection child;
    child.setParentConnection(&parent);
    test::RecordingLogger logger;
    child.setLogger(&logger);
    UString status;
    child.getStatusText(status);
    EXPECT_EQ(status, "Closed");
    child.close();
    EXPECT_EQ(parent.closed, 1);
    EXPECT_FALSE(logger.has("Connection closed")) << "never connected: nothing logged";
    child.setParentConnection(nullptr);
}

// The inactivity time-out, stepped on a fake clock: strictly more than the time-out must pass,
// and a connection that is neither opening nor connected, or busy, never times out.
class TimeoutConnection : public TCPConnection {
public:
    void handleError(const AppException& error) override
    {
        errors.push_back(error);
        TCPConnection::handleError(error);
    }
    void handleBytesRead(const char*, std::int32_t) override
    {
        clock.advance(5000);
        poll(); // a tick while a handler runs
    }
    std::vector<AppException> errors;
    test::FakeClock clock;
};

TEST(TCPConnection, InactivityTimeOutNeedsMoreThanTheTimeOutToPass)
{
    struct Case {
        bool open;
        std::int32_t timeout;
        std::int64_t idleMillis;
        bool timesOut;
    };
    const Case cases[] = {
        {true, 1, 1000, false}, {true, 1, 1001, true},    {true, 0, 1, true},
        {true, 0, 0, false},    {false, 1, 60000, false}, {true, 60, 59999, false},
    };
    for (const Case& c : cases) {
        TimeoutConnection connection;
        connection.setClock(connection.clock);
        connection.setTimeout(c.timeout);
        if (c.open)
            connection.beginOpening();
        connection.clock.advance(c.idleMillis);
        connection.poll();
        ASSERT_EQ(connection.errors.size(), c.timesOut ? 1u : 0u)
            << "timeout " << c.timeout << " idle " << c.idleMillis << " open " << c.open;
        if (c.timesOut) {
            EXPECT_EQ(connection.errors[0].codeText, "111");
            EXPECT_FALSE(connection.isOpening());
        }
    }
}

TEST(TCPConnection, BusyConnectionIsNotTimedOutOnThatTick)
{
    TimeoutConnection connection;
    connection.setClock(connection.clock);
    connection.setTimeout(1);
    connection.beginOpening();
    connection.handleConnected();
    connection.dataReceived("x", 1);
    EXPECT_TRUE(connection.errors.empty());
    connection.clock.advance(1001);
    connection.poll();
    EXPECT_EQ(connection.errors.size(), 1u);
}

TEST(TCPConnection, BaseRawTransferIsNotImplemented)
{
    TCPConnection connection;
    UString error;
    char buffer[4];
    try {
        connection.readBytes(buffer, 4, error);
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText, "105");
        EXPECT_EQ(e.message, "Not implemented");
    }
}

// A socket with a few bytes waiting whose protocol code fails on them with `fail`; it keeps the
// errors it was told.
class FailingReader : public TCPConnection {
public:
    explicit FailingReader(std::function<void()> failure) : fail(std::move(failure))
    {
        setClock(clock);
        beginOpening();
        handleConnected();
    }
    bool canRead() override { return true; }
    std::int64_t readBytes(void* buffer, std::int64_t size, UString&) override
    {
        if (waiting.empty() || size <= 0)
            return 0;
        const std::size_t n = std::min(waiting.size(), static_cast<std::size_t>(size));
        std::memcpy(buffer, waiting.data(), n);
        waiting.erase(0, n);
        return static_cast<std::int64_t>(n);
    }
    void handleBytesRead(const char*, std::int32_t) override { fail(); }
    void handleError(const AppException& error) override
    {
        errors.push_back(error);
        TCPConnection::handleError(error);
    }

    test::FakeClock clock;
    std::function<void()> fail;
    std::string waiting = "PRINT 1\r\n";
    std::vector<AppException> errors;
};

// Whatever the protocol code raises on bytes a scheduled read brings, the connection is told it
// once with its reason, logs that reason and closes; the read reports nothing read.
TEST(TCPConnection, FailureOfAScheduledReadIsToldWithItsReason)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string reason;
    };
    const Case cases[] = {
        {"standard", [] { throw std::runtime_error("spool volume refused the bytes"); },
         "spool volume refused the bytes"},
        {"out of memory", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
        {"the program's own",
         [] { throwAppException(AppException(kErrUnexpected, "queue folder gone", "test")); },
         "queue folder gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingLogger logger;
        FailingReader connection(c.fail);
        connection.setLogger(&logger);
        connection.scheduleRead();
        connection.poll();
        ASSERT_EQ(connection.errors.size(), 1u);
        const std::string told = connection.errors[0].message.text8();
        EXPECT_NE(told.find(c.reason), std::string::npos) << told;
        EXPECT_TRUE(logger.hasContaining(c.reason));
        EXPECT_FALSE(connection.isConnected());
        EXPECT_TRUE(connection.waiting.empty());
    }
}

// A socket that takes at most `limit` bytes per raw write and then nothing until the next write
// event; it keeps what it took and where each write came from.
class ThrottledConnection : public TCPConnection {
public:
    bool canWrite() override { return true; }
    bool writesFromQueueMemory() const override { return fromMemory; }
    std::int64_t writeBytes(const void* data, std::int64_t length, UString&) override
    {
        if (full)
            return 0;
        const std::int64_t n = std::min(length, limit);
        written.append(static_cast<const char*>(data), static_cast<std::size_t>(n));
        sources.push_back(data);
        largest = std::max(largest, length);
        full = n < length;
        return n;
    }
    // Opens the connection on the test's clock with a socket that takes `takes` bytes a write.
    void open(std::int64_t takes)
    {
        setClock(clock);
        limit = takes;
        beginOpening();
        handleConnected();
    }
    // Write events until the queue is empty; the number of them.
    int drain()
    {
        int events = 0;
        while (hasPendingWrite() && events < 100000) {
            full = false;
            handleWriteEvent();
            ++events;
        }
        return events;
    }

    test::FakeClock clock;
    std::int64_t limit = 0;
    bool fromMemory = true;
    bool full = false;
    std::string written;
    std::vector<const void*> sources;
    std::int64_t largest = 0;
};

// Queued bytes go out whole and in order however the socket takes them, with plain sends, taken
// collections (memory and non-memory parts) and sends queued while a large part is half written.
TEST(TCPConnection, WriteQueueSendsEveryByteInOrderWhateverTheSocketTakes)
{
    std::string body(300000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 23);
    const std::int64_t kZeros = 25000;
    struct Case {
        std::int64_t limit;
        bool fromMemory;
    };
    const Case cases[] = {{1 << 30, true}, {65536, true},  {9999, true},
                          {1000, true},    {65536, false}, {7, false}};
    for (const Case& c : cases) {
        ThrottledConnection connection;
        connection.fromMemory = c.fromMemory;
        connection.open(c.limit);
        connection.full = true; // nothing goes out until the first write event
        connection.sendBytes("HEAD\r\n", 6);
        DataCollection reply;
        reply.appendBytes(body.data(), static_cast<std::int64_t>(body.size()));
        DataSourceDummy zeros(kZeros);
        reply.appendSource(zeros);
        reply.appendBytes("END", 3);
        const void* block = dynamic_cast<DataBuffer&>(reply.getPart(0)).data();
        connection.sendTakenData(reply);
        EXPECT_EQ(reply.length(), 0);
        EXPECT_EQ(reply.partCount(), 0);
        // Some of the body goes out, then more is queued behind it.
        connection.full = false;
        connection.handleWriteEvent();
        DataBuffer more;
        more.appendBytes("TAIL", 4);
        connection.sendData(more);
        connection.drain();
        const std::string expected =
            "HEAD\r\n" + body + std::string(static_cast<std::size_t>(kZeros), '\0') + "ENDTAIL";
        ASSERT_EQ(connection.written.size(), expected.size()) << "limit " << c.limit;
        EXPECT_TRUE(connection.written == expected) << "limit " << c.limit;
        EXPECT_FALSE(connection.hasPendingWrite());
        // Straight from the taken part's own memory, or through the chunk buffer only.
        const bool fromBlock = std::find(connection.sources.begin(), connection.sources.end(), block) !=
                               connection.sources.end();
        EXPECT_EQ(fromBlock, c.fromMemory) << "limit " << c.limit;
        if (!c.fromMemory) {
            EXPECT_LE(connection.largest, TCPConnection::kChunkSize);
        }
    }
}

// A collection whose front was cut still sends only its remaining bytes.
TEST(TCPConnection, TakenCollectionWithACutFrontSendsWhatRemains)
{
    ThrottledConnection connection;
    connection.open(1 << 30);
    DataCollection reply;
    reply.appendBytes("abcdef", 6);
    DataSourceDummy zeros(2);
    reply.appendSource(zeros);
    reply.removeFromStart(3);
    connection.sendTakenData(reply);
    connection.drain();
    EXPECT_TRUE(connection.written == std::string("def\0\0", 5));
    EXPECT_EQ(reply.length(), 0);
}

// A taken buffer or collection goes out from its own memory, not from a copy, and is left empty;
// any other source is queued as a copy and left as it was.
TEST(TCPConnection, TakenSourcesAreSentFromTheirOwnMemory)
{
    ThrottledConnection connection;
    connection.open(1 << 30);
    connection.full = true;
    DataBuffer buffer;
    buffer.appendBytes("buffer,", 7);
    const void* bufferBlock = buffer.data();
    connection.sendTaken(buffer);
    DataCollection collection;
    collection.appendBytes("collection,", 11);
    const void* collectionBlock = dynamic_cast<DataBuffer&>(collection.getPart(0)).data();
    connection.sendTaken(collection);
    DataSourceDummy zeros(2);
    connection.sendTaken(zeros);
    EXPECT_EQ(buffer.length(), 0);
    EXPECT_EQ(collection.length(), 0);
    EXPECT_EQ(zeros.length(), 2);
    connection.drain();
    EXPECT_TRUE(connection.written == std::string("buffer,collection,\0\0", 20));
    for (const void* block : {bufferBlock, collectionBlock})
        EXPECT_NE(std::find(connection.sources.begin(), connection.sources.end(), block),
                  connection.sources.end());
}

// A memory part written in many sends goes out from where its bytes lie: each send starts where
// the last one ended in the part's own block, its written front is never moved down.
TEST(TCPConnection, LargeMemoryPartIsWrittenInPlace)
{
    const std::string body = test::patternBytes(300000);
    ThrottledConnection connection;
    connection.open(65536);
    connection.full = true;
    DataBuffer buffer;
    buffer.appendBytes(body.data(), static_cast<std::int64_t>(body.size()));
    const auto* block = static_cast<const char*>(static_cast<const void*>(buffer.data()));
    connection.sendTaken(buffer);
    connection.drain();
    ASSERT_TRUE(connection.written == body);
    for (std::size_t i = 0; i < connection.sources.size(); ++i)
        EXPECT_EQ(connection.sources[i], block + i * 65536) << "send " << i;
}

// A socket holding `waiting` bytes that hands out as much as asked, each read `readMillis` long on
// the test's clock; it records the size of every piece handed on.
class FloodedConnection : public TCPConnection {
public:
    FloodedConnection(std::int64_t waiting, std::int64_t readMillis)
        : m_left(waiting), m_readMillis(readMillis)
    {
        setClock(clock);
        beginOpening();
        handleConnected();
    }
    bool canRead() override { return true; }
    bool shortReadEmpties() const override { return true; }
    std::int64_t readBytes(void* buffer, std::int64_t size, UString&) override
    {
        ++reads;
        clock.advance(m_readMillis);
        const std::int64_t n = std::min(size, m_left);
        std::memset(buffer, 'r', static_cast<std::size_t>(n));
        m_left -= n;
        return n;
    }
    void handleBytesRead(const char*, std::int32_t length) override { pieces.push_back(length); }
    std::int64_t left() const { return m_left; }

    test::FakeClock clock;
    int reads = 0;
    std::vector<std::int32_t> pieces;

private:
    std::int64_t m_left;
    std::int64_t m_readMillis;
};

// One read pass takes what waits, however much, in raw reads as large as a pass buffer and hands
// it on in pieces of at most kReadPassLimit; only its time ends it early.
TEST(TCPConnection, ReadPassTakesWhatWaitsInBoundedPieces)
{
    const std::int64_t limit = TCPConnection::kReadPassLimit;
    struct Case {
        std::int64_t waiting;
        std::int64_t readMillis;
        std::int64_t taken;
    };
    const Case cases[] = {
        {3 * limit + 1000, 0, 3 * limit + 1000},
        {limit, 0, limit},
        {10 * limit, TCPConnection::kPassMillis / 2, 3 * limit},
    };
    for (const Case& c : cases) {
        FloodedConnection connection(c.waiting, c.readMillis);
        EXPECT_EQ(connection.read(), c.taken) << c.waiting;
        EXPECT_EQ(connection.left(), c.waiting - c.taken);
        std::int64_t handed = 0;
        for (const std::int32_t piece : connection.pieces) {
            EXPECT_LE(piece, limit);
            handed += piece;
        }
        EXPECT_EQ(handed, c.taken);
        EXPECT_LE(connection.reads, c.taken / limit + 2);
    }
}

// Bytes sent while nothing is queued go out from the caller's own memory, and only what the socket
// did not take is queued (behind it, later sends keep their order): a socket that takes all, part,
// or nothing of the send. A send made by a handler the write calls waits behind the queued rest.
TEST(TCPConnection, SentBytesGoFromTheCallersMemoryAndOnlyTheRestIsQueued)
{
    struct FollowUp : ThrottledConnection {
        void handleWriteComplete() override
        {
            ThrottledConnection::handleWriteComplete();
            if (!followed) {
                followed = true;
                sendBytes("NEXT", 4);
            }
        }
        bool followed = false;
    };
    const std::string body = test::patternBytes(300000);
    const auto size = static_cast<std::int64_t>(body.size());
    struct Case {
        std::int64_t limit;
        bool full;
        std::int64_t taken;
    };
    const Case cases[] = {{1 << 30, false, size}, {65536, false, 65536}, {65536, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        SCOPED_TRACE(c.full);
        FollowUp connection;
        connection.open(c.limit);
        connection.full = c.full;
        connection.sendBytes(body.data(), size);
        EXPECT_EQ(connection.bytesWritten(), c.taken);
        EXPECT_EQ(connection.hasPendingWrite(), c.taken < size || connection.followed);
        if (c.taken > 0) {
            ASSERT_FALSE(connection.sources.empty());
            EXPECT_EQ(connection.sources.front(), body.data()) << "written from a copy";
        }
        connection.sendBytes("TAIL", 4);
        connection.drain();
        const std::string expected = c.taken == size ? body + "NEXTTAIL" : body + "TAIL" + "NEXT";
        EXPECT_TRUE(connection.written == expected) << connection.written.size() << " of " << expected.size();
        EXPECT_FALSE(connection.hasPendingWrite());
    }
}

// A socket that takes every byte offered and sends files straight from their files, without
// reading them; it records every write progress report.
class FedConnection : public TCPConnection {
public:
    FedConnection()
    {
        setClock(clock);
        beginOpening();
        handleConnected();
    }
    bool canWrite() override { return true; }
    bool sendsFromFiles() const override { return true; }
    std::int64_t writeFileRange(int, std::int64_t, std::int64_t count, UString&) override { return count; }
    void handleWriteProgress(std::int64_t written, std::int64_t total) override
    {
        reports.emplace_back(written, total);
    }

    test::FakeClock clock;
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
};

// The progress of a send past 2^31 and 2^32 bytes (a sparse file) is reported whole: every report
// has the batch's full total, the written count grows to it and never wraps.
TEST(TCPConnection, WriteProgressPastTwoGigabytesIsReportedIntact)
{
    test::TempFolder folder;
    const std::int64_t size = (std::int64_t{5} << 30) + 12345;
    const std::string path = folder.file("sparse");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    DataFdSource file(UniqueFd(fd), size);
    FedConnection connection;
    connection.sendData(file);
    for (int events = 0; connection.hasPendingWrite() && events < 1000; ++events)
        connection.handleWriteEvent();
    EXPECT_FALSE(connection.hasPendingWrite());
    EXPECT_EQ(connection.bytesWritten(), size);
    ASSERT_GE(connection.reports.size(), 2u);
    std::int64_t last = -1;
    for (const auto& [written, total] : connection.reports) {
        EXPECT_EQ(total, size);
        EXPECT_GE(written, last);
        last = written;
    }
    EXPECT_EQ(last, size);
}

// A socket that takes every byte; it keeps the size of what each raw write was offered.
class OfferRecording : public TCPConnection {
public:
    OfferRecording()
    {
        setClock(clock);
        beginOpening();
        handleConnected();
    }
    bool canWrite() override { return true; }
    std::int64_t writeBytes(const void*, std::int64_t length, UString&) override
    {
        offers.push_back(length);
        return length;
    }
    std::int64_t writePieces(const iovec* pieces, int count, UString&) override
    {
        std::int64_t total = 0;
        for (int i = 0; i < count; ++i)
            total += static_cast<std::int64_t>(pieces[i].iov_len);
        offers.push_back(total);
        return total;
    }

    test::FakeClock clock;
    std::vector<std::int64_t> offers;
};

// A reply a little over one raw write's size (a head and a 1 MiB body, queued or sent at once)
// goes in one raw write: its last bytes never make a small write of their own, which a peer
// acknowledging late would leave waiting. A much larger one is cut into raw writes of the size.
TEST(TCPConnection, ReplyJustOverOneWriteLeavesNoSmallTail)
{
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n";
    const std::string body = test::patternBytes(1024 * 1024);
    const std::string big = test::patternBytes(3 * 1024 * 1024);
    const auto size = [](const std::string& text) { return static_cast<std::int64_t>(text.size()); };
    struct Case {
        const char* name;
        bool queued; // head and body parts of a taken collection, else one sendBytes of both
        const std::string& tail;
        std::vector<std::int64_t> offers;
    };
    const Case cases[] = {
        {"queued", true, body, {size(head) + size(body)}},
        {"sent at once", false, body, {size(head) + size(body)}},
        {"queued, large",
         true,
         big,
         {TCPConnection::kMemoryWriteSize, TCPConnection::kMemoryWriteSize,
          size(head) + size(big) - 2 * TCPConnection::kMemoryWriteSize}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfferRecording connection;
        if (c.queued) {
            DataCollection reply;
            reply.appendBytes(head.data(), size(head));
            DataCollection rest;
            rest.appendBytes(c.tail.data(), size(c.tail));
            appendTakingParts(reply, rest);
            connection.sendTakenData(reply);
        } else {
            const std::string whole = head + c.tail;
            connection.sendBytes(whole.data(), size(whole));
        }
        EXPECT_EQ(connection.offers, c.offers);
        EXPECT_FALSE(connection.hasPendingWrite());
    }
}

} // namespace
} // namespace pelrano
