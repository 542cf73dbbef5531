/*
 * Drives TCPConnection by hand, with no peer at the other end: the tests call beginOpening(),
 * handleConnected(), dataReceived() and poll() themselves and look at the state, errors and
 * notices that follow. They cover the table of destroyed connections' addresses, the encoding of
 * the TXT record, the closing notice to a parent and the inactivity time-out. The time-out cases
 * run on a fake clock, where time moves only by advance() and is judged at the next poll().
 */
#include "net/tcp_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/data_buffer.h"
#include "core/key_value_list.h"
#include "net/deleted_connections.h"
#include "net/support/net_helpers.h"

namespace pelrano {
namespace {

TEST(DeletedConnectionTable, RemembersTheLastHundredDestroyedConnections)
{
    // All 101 are alive together, so their addresses differ. Made one by one, a new connection
    // could take a destroyed one's address and clear its entry.
    std::vector<std::unique_ptr<TCPConnection>> connections;
    for (int i = 0; i < 101; ++i)
        connections.push_back(std::make_unique<TCPConnection>());
    // Kept only as addresses to look up; neither is dereferenced once its connection is gone.
    const TCPConnection* first = connections[0].get();
    const TCPConnection* second = connections[1].get();
    EXPECT_FALSE(isDeletedConnection(first));

    connections[0].reset();
    EXPECT_TRUE(isDeletedConnection(first));
    // Connections 1 to 99 make 100 destructions together with connection 0. Connection 100 is then
    // the 101st and pushes out the first, leaving the second in the table.
    for (int i = 1; i < 100; ++i)
        connections[static_cast<std::size_t>(i)].reset();
    EXPECT_TRUE(isDeletedConnection(first)) << "100 destructions keep the first";
    connections[100].reset();
    EXPECT_FALSE(isDeletedConnection(first)) << "the 101st overwrites the oldest slot";
    EXPECT_TRUE(isDeletedConnection(second));
}

TEST(DeletedConnectionTable, NewConnectionAtADestroyedAddressIsNotDestroyed)
{
    // Placement new in one buffer guarantees the same address for both connections, which the heap
    // would not. The buffer needs the type's alignment spelled out, and each destructor is called
    // by hand.
    alignas(TCPConnection) unsigned char storage[sizeof(TCPConnection)];
    auto* old = new (storage) TCPConnection();
    old->~TCPConnection();
    EXPECT_TRUE(isDeletedConnection(storage));
    auto* reused = new (storage) TCPConnection();
    EXPECT_FALSE(isDeletedConnection(reused));
    reused->~TCPConnection();
}

TEST(TCPConnection, TxtRecordIsLengthPrefixedKeyValueTexts)
{
    TCPConnection connection;
    KeyValueList list;
    connection.setTXTRecord(list);
    EXPECT_EQ(connection.getTXTRecord().length(), 0);

    list.put("a", "1");
    list.put("bb", "22");
    connection.setTXTRecord(list);
    // The literal is split after each length because a hex escape takes in every hex digit that
    // follows: "\x03a" would be one character. The record is 1 + 3 + 1 + 5 = 10 bytes.
    const std::string expected = "\x03"
                                 "a=1\x05"
                                 "bb=22";
    DataBuffer& record = connection.getTXTRecord();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()), static_cast<std::size_t>(record.length())),
              expected);
}

TEST(TCPConnection, TxtEntryLongerThanItsLengthByteIsRefused)
{
    TCPConnection connection;
    KeyValueList list;
    // "k=" and 254 characters make 256 bytes, one more than a length byte can hold.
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
    // Keeps a copy for the test, then lets the base class handle the error as usual.
    void handleError(const AppException& error) override
    {
        errors.push_back(error);
        TCPConnection::handleError(error);
    }
    // Moves the clock well past the one-second time-out used with it and polls while
    // dataReceived() is still on the stack.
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
    // The time-out is in seconds and the idle time in milliseconds: with 1, 1000 ms is not yet too
    // long and 1001 is. A time-out of 0 does not switch the check off, since a single millisecond
    // exceeds it. The unopened connection stays quiet even after a minute.
    const Case cases[] = {
        {true, 1, 1000, false}, {true, 1, 1001, true},   {true, 0, 1, true},
        {true, 0, 0, false},    {false, 1, 60000, false}, {true, 60, 59999, false},
    };
    for (const Case& c : cases) {
        TimeoutConnection connection;
        // The clock is replaced before beginOpening(), so the opening is timed on the fake clock
        // from its start.
        connection.setClock(connection.clock);
        connection.setTimeout(c.timeout);
        if (c.open)
            connection.beginOpening();
        connection.clock.advance(c.idleMillis);
        connection.poll();
        // An assertion rather than an expectation, because errors[0] is read below.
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
    // With the handler finished, the same connection times out normally, which shows that being
    // busy only puts the check off.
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
        // Reached only if readBytes() returns instead of throwing.
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText, "105");
        EXPECT_EQ(e.message, "Not implemented");
    }
}

} // namespace
} // namespace pelrano
