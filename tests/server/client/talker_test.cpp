// The client exchange's talker: whatever it reports to its manager may end the manager, which
// deletes the talker and its connection from inside the report. Each case ends the manager in one
// report, driven there by a scripted server on loopback; under AddressSanitizer a touch of the
// freed talker or connection fails the case.
#include "server/client/talker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "net/sockets/tcp_connection_impl.h"
#include "net/support/net_helpers.h"
#include "platform/support/loop_helpers.h"
#include "server/client/connection_response_manager.h"
#include "server/support/server_test_support.h"
#include "server/wire/request_envelope.h"

namespace pelrano::testing {
namespace {

// The report in which the manager ends.
enum class Report { Connected, WriteProgress, Failure, Close };

// A manager that ends (deletes itself, as a cancel or a reset does) in the report of its case; it
// answers the server's hello with a few bytes, so there is a write to report on.
class EndingManager : public ConnectionResponseManager {
public:
    // `endedIn`: the report the manager ended in, set before it goes; `gone` once it went.
    EndingManager(ClientExchangeServices services, Report endsAt, std::optional<Report>& endedIn, bool& gone)
        : ConnectionResponseManager(std::move(services)), m_endsAt(endsAt), m_endedIn(endedIn), m_gone(gone)
    {
    }
    ~EndingManager() override { m_gone = true; }

    void connected() override { endAt(Report::Connected); }
    void sendProgress(std::int64_t sent, std::int64_t total) override
    {
        ConnectionResponseManager::sendProgress(sent, total);
        endAt(Report::WriteProgress);
    }
    std::unique_ptr<DataSource> processException(const AppException&) override
    {
        endAt(Report::Failure);
        return nullptr;
    }
    // The close's reset, which deletes the manager once it has connected.
    void reset() override
    {
        m_endedIn = Report::Close;
        ConnectionResponseManager::reset();
    }

protected:
    std::unique_ptr<DataSource> processError(ErrorResponse&) override { return nullptr; }
    std::unique_ptr<DataSource> processResponse(EnvelopeCore&) override { return nullptr; }
    std::unique_ptr<DataSource> processHello(HelloResponse&) override
    {
        auto answer = std::make_unique<DataBuffer>();
        answer->appendBytes("answer", 6);
        return answer;
    }
    std::unique_ptr<DataSource> processFeatures(HelloResponse&) override { return nullptr; }
    bool askPassword(UString&, bool) override { return false; }

private:
    void endAt(Report report)
    {
        if (report != m_endsAt)
            return;
        m_endedIn = report;
        delete this;
    }

    Report m_endsAt;
    std::optional<Report>& m_endedIn;
    bool& m_gone;
};

std::string helloFrame()
{
    const std::string xml = "<header><type>hello</type><version>1</version><envVersion>2</envVersion>"
                            "<seq>0123456789abcdef0123456789abcdef</seq><model>pelranoApp/9.0</model>"
                            "<fet>UZP</fet><needsPwd>0</needsPwd><canSavePwd>1</canSavePwd></header>";
    return bigEndian(static_cast<std::uint32_t>(8 + xml.size())) +
           bigEndian(static_cast<std::uint32_t>(xml.size())) + xml;
}

// What the server does once the client is connected.
enum class Drive { Nothing, Hello, Reset, Close, Refused };

struct Case {
    const char* name;
    Report endsAt;
    Drive drive;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

const Case kCases[] = {
    {"Connected", Report::Connected, Drive::Nothing},
    {"WriteProgressOfTheAnswer", Report::WriteProgress, Drive::Hello},
    {"FailureOnReset", Report::Failure, Drive::Reset},
    {"FailureOnRefusal", Report::Failure, Drive::Refused},
    {"ResetOnClose", Report::Close, Drive::Close},
};

class TalkerEndedInReport : public ::testing::TestWithParam<Case> {
protected:
    EventLoop loop;
    TestTempFiles temp;
};

TEST_P(TalkerEndedInReport, IsNotTouchedAfterwards)
{
    const Case& c = GetParam();
    test::ScriptedPeer server;
    bool gone = false;
    std::optional<Report> endedIn;
    ClientExchangeServices services(loop, temp.opener());
    services.alert = [](const UString&) {};
    services.localAddress = UString("127.0.0.9");
    // Owns itself once it sends: a close resets it, and a reset deletes it.
    auto* manager = new EndingManager(std::move(services), c.endsAt, endedIn, gone);
    const int port = c.drive == Drive::Refused ? test::closedLoopbackPort() : server.port();
    manager->sendRequest(std::make_unique<RequestEnvelope>("status"), UString("127.0.0.1"),
                         static_cast<std::uint16_t>(port), UString());
    if (c.drive != Drive::Refused) {
        ASSERT_TRUE(server.accept(loop));
        ASSERT_TRUE(test::stepUntil(loop, [&] { return gone || manager->talker().isConnected(); }));
    }
    if (!gone) {
        switch (c.drive) {
        case Drive::Hello:
            server.send(loop, helloFrame());
            break;
        case Drive::Reset:
            server.resetPeer();
            break;
        case Drive::Close:
            server.closePeer();
            break;
        case Drive::Nothing:
        case Drive::Refused:
            break;
        }
    }
    ASSERT_TRUE(test::stepUntil(loop, [&] { return gone; }));
    EXPECT_EQ(endedIn, c.endsAt);
    // Whatever the connection left posted or timed runs now, and must not reach it either.
    EXPECT_TRUE(
        test::stepPastTimers(loop, std::chrono::milliseconds(3 * TCPConnectionImpl::kTimerPeriodMillis)));
}

INSTANTIATE_TEST_SUITE_P(EachReport, TalkerEndedInReport, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// Records the send progress it is told.
class ProgressManager : public ConnectionResponseManager {
public:
    using ConnectionResponseManager::ConnectionResponseManager;
    void sendProgress(std::int64_t sent, std::int64_t total) override { seen.emplace_back(sent, total); }
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;

protected:
    std::unique_ptr<DataSource> processException(const AppException&) override { return nullptr; }
    std::unique_ptr<DataSource> processError(ErrorResponse&) override { return nullptr; }
    std::unique_ptr<DataSource> processResponse(EnvelopeCore&) override { return nullptr; }
    std::unique_ptr<DataSource> processHello(HelloResponse&) override { return nullptr; }
    std::unique_ptr<DataSource> processFeatures(HelloResponse&) override { return nullptr; }
    bool askPassword(UString&, bool) override { return false; }
};

TEST(Talker, WriteProgressPast2GiBReachesTheManagerIntact)
{
    EventLoop loop;
    TestTempFiles temp;
    ProgressManager manager(ClientExchangeServices(loop, temp.opener()));
    const std::int64_t total = (std::int64_t{6} << 30) + 7;
    manager.talker().writeProgress(std::int64_t{3} << 30, total);
    manager.talker().writeProgress(total, total);
    EXPECT_EQ(manager.seen, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                                {std::int64_t{3} << 30, total}, {total, total}}));
}

} // namespace
} // namespace pelrano::testing
