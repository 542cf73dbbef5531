#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "mail/imap/imap_reader.h"
#include "mail/support/imap_reader_fixture.h"
#include "mail/support/imap_script_peer.h"
#include "net/sockets/tcp_connection_impl.h"
#include "net/support/tls_peer.h"

namespace pelrano {
namespace {

using test::IMAPPeerStep;
using test::IMAPScriptPeer;
using test::IMAPStartTLSTest;
using test::kPeerGreeting;
using test::loginSteps;
using test::plus;

// A reader that keeps the highest receive low-water mark its socket had while a reply came in.
class LowWaterIMAPReader : public IMAPReader {
public:
    using IMAPReader::IMAPReader;
    void handleReadProgress(std::int64_t received) override
    {
        most = std::max(most, lowWater());
        IMAPReader::handleReadProgress(received);
    }
    int lowWater() const
    {
        const auto* connection = dynamic_cast<const TCPConnectionImpl*>(getConnection());
        int mark = 0;
        socklen_t size = sizeof mark;
        if (connection == nullptr ||
            ::getsockopt(connection->socket(), SOL_SOCKET, SO_RCVLOWAT, &mark, &size) != 0)
            return 0;
        return mark;
    }
    int most = 0;
};

// Fetches message 9 and then message 10 with a one-second time-out; keeps the first and the
// socket's low-water mark when the second came (the mark the wait for it had). The fetches go by
// number: one by UID sets a longer time-out of its own, under which the one second would not hold.
class ImpatientMessagesJob : public EmailReaderJob {
public:
    ImpatientMessagesJob(LowWaterIMAPReader& reader, std::string& data, int& markAfter)
        : m_reader(reader), m_data(data), m_markAfter(markAfter)
    {
    }
    void start(ProtocolJobManager& manager) override
    {
        EmailReaderJob::start(manager);
        manager.setTimeout(1);
        reader()->requestGetMessage(9, EMailReader::kMessageWhole);
    }
    void completedGetMessage(DataBuffer& mail, std::uint8_t) override
    {
        if (m_first) {
            m_first = false;
            m_data.assign(reinterpret_cast<const char*>(mail.data()),
                          static_cast<std::size_t>(mail.length()));
            reader()->requestGetMessage(10, EMailReader::kMessageWhole);
            return;
        }
        m_markAfter = m_reader.lowWater();
        complete();
    }

private:
    LowWaterIMAPReader& m_reader;
    std::string& m_data;
    int& m_markAfter;
    bool m_first = true;
};

// While a large literal streams in, the socket wakes the reader only once a large piece has
// queued, in the clear and over TLS; a server that then slows to a trickle is still read (its
// bytes keep the connection alive, so a one-second time-out never fires over two seconds of
// trickle), and the mark is back at one byte for the next reply.
TEST_F(IMAPStartTLSTest, ALargeLiteralIsReadInLargePiecesYetASlowServerStaysAlive)
{
    test::TrustScope trust(test::testCertificates().caFile);
    constexpr std::size_t kLiteral = 1200000;
    IMAPPeerStep fetch{"FETCH 9", "* 9 FETCH (BODY[] {1200000}\r\n" + std::string(100000, 'a')};
    for (int i = 0; i < 7; ++i)
        fetch.paced.push_back(std::string(1000, 'b'));
    fetch.paced.push_back(std::string(kLiteral - 107000, 'c') + ")\r\n$T OK done\r\n");
    fetch.paceMillis = 300;
    const IMAPPeerStep small{"FETCH 10", "* 10 FETCH (BODY[] {5}\r\nhello)\r\n$T OK done\r\n"};
    const struct {
        const char* name;
        const char* greeting;
        std::vector<IMAPPeerStep> steps;
        // A pass over TLS reads on until the library has no record left, which may take the next
        // reply in the pass that ended the literal (the mark is set when a pass ends): the mark
        // the second reply meets is certain in the clear only.
        bool markKnown;
    } cases[] = {
        {"in the clear", kPeerGreeting, plus(loginSteps(), {fetch, small}), true},
        {"over TLS", kOffersTLS, plus(upgradeSteps(), {fetch, small}), false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        listener.events.clear();
        IMAPScriptPeer peer(row.greeting, row.steps);
        LowWaterIMAPReader reader(loop, &logger, "localhost", static_cast<std::uint16_t>(peer.port()),
                                  IMAPReader::Options());
        reader.setListener(&listener);
        std::string data;
        int markAfter = 0;
        ASSERT_TRUE(run(reader, std::make_unique<ImpatientMessagesJob>(reader, data, markAfter)));
        peer.finish();
        EXPECT_FALSE(finishedWith(test::translated("NET_ERR_TIMEOUT")))
            << testing::PrintToString(listener.events);
        ASSERT_EQ(data.size(), kLiteral);
        EXPECT_EQ(data.substr(100000, 7000), std::string(7000, 'b'));
        EXPECT_EQ(data.back(), 'c');
        EXPECT_GT(reader.most, TCPConnection::kReadSize);
        if (row.markKnown) {
            EXPECT_EQ(markAfter, 1);
        }
    }
}

} // namespace
} // namespace pelrano
