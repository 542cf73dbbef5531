// The client side of the envelope protocol: a request queue against the program's own listener
// and against a scripted server on loopback.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/unique_fd.h"
#include "core/text/app_language.h"
#include "net/support/net_helpers.h"
#include "platform/socket_ops.h"
#include "platform/support/loop_helpers.h"
#include "server/client/pelrano_server.h"
#include "server/client/talker.h"
#include "server/client/ui_response_manager.h"
#include "server/requests/listener.h"
#include "server/requests/request_manager.h"
#include "server/support/request_services_fixture.h"
#include "server/support/server_test_support.h"
#include "server/wire/peer_records.h"
#include "server/wire/print_request.h"
#include "server/wire/printer_list_envelopes.h"

namespace pelrano::testing {
namespace {

// What a queue told its listener.
class RecordingListener : public ServerConnectionListener {
public:
    void setProgress(float fraction) override { progress.push_back(fraction); }
    bool isCancelled() override { return cancel; }
    bool allowsStatusDialog() override { return allowDialog; }
    void finished(bool succeededFlag, bool reached) override
    {
        ++finishedCount;
        succeeded = succeededFlag;
        reachedServer = reached;
    }
    void responseReceived(EnvelopeCore& response, UIResponseManager&) override
    {
        responses.push_back(utf8Of(response.getType()));
    }

    std::vector<float> progress;
    std::vector<std::string> responses;
    bool cancel = false;
    bool allowDialog = false;
    int finishedCount = 0;
    bool succeeded = false;
    bool reachedServer = false;
};

// A status display that records what it was asked to show.
class RecordingStatus : public NetworkServerStatusUI {
public:
    void setBusy(bool active) override { activeCalls.push_back(active); }
    void showStatus(const UString& text) override { texts.push_back(utf8Of(text)); }
    void showError(const UString& text, const UString&, DataBuffer&) override
    {
        errors.push_back(utf8Of(text));
    }

    std::vector<bool> activeCalls;
    std::vector<std::string> texts;
    std::vector<std::string> errors;
};

// One frame around an XML part, as a server of any version writes it.
std::string frameOfXml(const std::string& xml)
{
    return bigEndian(static_cast<std::uint32_t>(8 + xml.size())) +
           bigEndian(static_cast<std::uint32_t>(xml.size())) + xml;
}

std::string replyXml(const std::string& type, const std::string& elements)
{
    return frameOfXml("<header><type>" + type + "</type><version>1</version><envVersion>2</envVersion>" +
                      elements + "</header>");
}

std::string helloFrame(const std::string& model, const std::string& letters = "UZP", bool needsPwd = false,
                       const std::string& type = "hello")
{
    return replyXml(type, "<seq>0123456789abcdef0123456789abcdef</seq><model>" + model + "</model><fet>" +
                              letters + "</fet><needsPwd>" + (needsPwd ? "1" : "0") +
                              "</needsPwd><canSavePwd>1</canSavePwd>");
}

std::string errorFrame(const std::string& status, const std::string& message)
{
    return replyXml("error", "<statusMessage>" + status + "</statusMessage><detail>" + status +
                                 "</detail><userMessage>" + message + "</userMessage>");
}

// A server on 127.0.0.1 that the test scripts: it sends what it is told and keeps what it reads.
class ScriptedServer {
public:
    ScriptedServer() : m_listen(test::listenOnLoopback(4)) {}
    int port() const { return boundPort(m_listen.get()); }
    bool accept(EventLoop& loop) { return test::acceptInto(loop, m_listen.get(), m_peer); }
    void send(EventLoop& loop, const std::string& bytes) { test::sendAllStepping(loop, m_peer.get(), bytes); }
    void hangUp() { m_peer.reset(); }
    // What arrived so far, read without waiting.
    const std::string& received()
    {
        char block[4096];
        for (;;) {
            const ssize_t n = ::recv(m_peer.get(), block, sizeof block, MSG_DONTWAIT);
            if (n <= 0)
                return m_received;
            m_received.append(block, static_cast<std::size_t>(n));
        }
    }

private:
    UniqueFd m_listen;
    UniqueFd m_peer;
    std::string m_received;
};

class ClientQueueTest : public ::testing::Test, protected RequestServicesFixture {
protected:
    ClientQueueTest() { queue.printers = {"Office", "Lab~2"}; }

    ClientExchangeServices clientServices()
    {
        ClientExchangeServices services(loop, temp.opener());
        services.logger = &logger;
        services.alert = [this](const UString& text) { alerts.push_back(utf8Of(text)); };
        services.localAddress = UString("127.0.0.9");
        return services;
    }

    // A queue with one request, started towards the port; the manager while it runs.
    UIResponseManager* send(std::unique_ptr<RequestEnvelope> request, int port, bool start = true)
    {
        auto* manager = new UIResponseManager(clientServices(), &listener, false);
        EXPECT_TRUE(manager->addRequest(request));
        if (start) {
            server->setPort(static_cast<std::uint16_t>(port));
            manager->start(server);
        }
        return manager;
    }
    bool finished()
    {
        return test::stepUntil(loop, [&] { return listener.finishedCount > 0; });
    }

    std::unique_ptr<Listener> listen()
    {
        auto made = std::make_unique<Listener>(loop, &logger, services, nullptr);
        made->setListenAddress(INADDR_LOOPBACK);
        made->startListen(0);
        return made;
    }

    static std::unique_ptr<PrintRequest> printRequest(const char* printer)
    {
        auto print = std::make_unique<PrintRequest>();
        print->setPrinterName(printer);
        print->setFormat("PDF");
        print->setFilename("doc.pdf");
        DataBuffer data;
        data.appendCString("%PDF-1.4 one page");
        print->setBodyData(data);
        return print;
    }

    // The types of the requests the scripted server received so far.
    std::vector<std::string> requestsSeen(ScriptedServer& peer)
    {
        RecordingManager reader(RequestManager::requestFactory(), temp.opener());
        reader.answerNothing = true;
        const std::string bytes = peer.received();
        reader.feed(bytes, {bytes.size() + 1});
        std::vector<std::string> types;
        for (const Received& received : reader.received)
            types.push_back(received.errorCode != 0 ? "failed " + std::to_string(received.errorCode)
                                                    : received.type);
        return types;
    }
    bool receivedRequests(ScriptedServer& peer, std::size_t count)
    {
        return test::stepUntil(loop, [&] { return requestsSeen(peer).size() >= count; });
    }

    EventLoop loop;
    test::RecordingLogger logger;
    RecordingListener listener;
    std::vector<std::string> alerts;
    std::shared_ptr<PelranoServer> server =
        std::make_shared<PelranoServer>("127.0.0.1", 0, UString(), nullptr);
};

TEST_F(ClientQueueTest, APrintGoesAfterTheFeaturesRoundAndThePrinterListFollowsOnce)
{
    auto own = listen();
    settings.serverName = "Lab server";
    settings.buildFormatAttributes();
    send(printRequest("Office"), own->listeningPort());
    ASSERT_TRUE(finished());
    EXPECT_TRUE(listener.succeeded);
    EXPECT_TRUE(listener.reachedServer);
    EXPECT_EQ(listener.responses, (std::vector<std::string>{"success", "printerList"}));
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    EXPECT_EQ(queue.documents.size(), 1u);
    // The features reply and the printer list filled the description.
    EXPECT_EQ(utf8Of(server->getPath()), "Lab server");
    ASSERT_EQ(server->getPrinterCount(), 2);
    EXPECT_EQ(utf8Of(server->getPrinter(1).name), "Lab~2");
    EXPECT_FALSE(server->getFormatAttributes().empty());
}

TEST_F(ClientQueueTest, TwoRequestsShareOneConnection)
{
    auto own = listen();
    UIResponseManager* manager = send(std::make_unique<PrinterListRequest>(), own->listeningPort(), false);
    std::unique_ptr<RequestEnvelope> second = std::make_unique<PrinterListRequest>();
    EXPECT_TRUE(manager->addRequest(second));
    EXPECT_EQ(manager->getQueueCount(), 2u);
    server->setPort(static_cast<std::uint16_t>(own->listeningPort()));
    manager->start(server);
    ASSERT_TRUE(finished());
    EXPECT_EQ(listener.responses, (std::vector<std::string>{"printerList", "printerList"}));
    EXPECT_TRUE(listener.succeeded);
}

TEST_F(ClientQueueTest, TheRightPasswordPassesAndAWrongOneIsForgotten)
{
    auto own = listen();
    settings.password = "server-pw";
    server->setToken(UString("server-pw"), true);
    send(std::make_unique<PrinterListRequest>(), own->listeningPort());
    ASSERT_TRUE(finished());
    EXPECT_TRUE(listener.succeeded);
    EXPECT_EQ(utf8Of(server->getToken()), "server-pw");

    listener = RecordingListener();
    server->setToken(UString("wrong"), true);
    send(std::make_unique<PrinterListRequest>(), own->listeningPort());
    ASSERT_TRUE(finished());
    EXPECT_FALSE(listener.succeeded);
    EXPECT_TRUE(listener.reachedServer);
    EXPECT_TRUE(server->getToken().isEmpty());
    EXPECT_FALSE(server->isTokenProtected());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].rfind(english("SERVER_SENT_ERROR") + "\n", 0), 0u) << alerts[0];

    // No password known for a server that asks for one: nothing is sent.
    listener = RecordingListener();
    send(std::make_unique<PrinterListRequest>(), own->listeningPort());
    ASSERT_TRUE(finished());
    EXPECT_FALSE(listener.succeeded);
    EXPECT_FALSE(listener.reachedServer);
    EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(ClientQueueTest, UnreachableServersAreToldApartBySubnet)
{
    const int closed = test::closedLoopbackPort();
    struct Row {
        const char* local;
        const char* key;
    };
    for (const Row& row :
         {Row{"127.0.0.9", "CANT_CONNECT_TO_DEVICE"}, Row{"10.0.4.2", "CANT_CONNECT_DIFF_NETWORK"}}) {
        listener = RecordingListener();
        alerts.clear();
        auto* manager = new UIResponseManager(
            [&] {
                ClientExchangeServices services = clientServices();
                services.localAddress = UString(row.local);
                return services;
            }(),
            &listener, false);
        std::unique_ptr<RequestEnvelope> request = std::make_unique<PrinterListRequest>();
        manager->addRequest(request);
        server->setPort(static_cast<std::uint16_t>(closed));
        manager->start(server);
        ASSERT_TRUE(finished()) << row.local;
        EXPECT_FALSE(listener.succeeded);
        EXPECT_FALSE(listener.reachedServer);
        EXPECT_EQ(alerts, (std::vector<std::string>{english(row.key)})) << row.local;
    }
}

TEST_F(ClientQueueTest, AnEmptyQueueEndsAtOnce)
{
    auto* manager = new UIResponseManager(clientServices(), &listener, true);
    manager->start(server);
    EXPECT_EQ(listener.finishedCount, 1);
    EXPECT_FALSE(listener.succeeded);
    EXPECT_FALSE(listener.reachedServer);
}

TEST_F(ClientQueueTest, ACancelAtAProgressReportClosesTheConnection)
{
    auto own = listen();
    listener.cancel = true;
    send(printRequest("Office"), own->listeningPort());
    ASSERT_TRUE(finished());
    EXPECT_FALSE(listener.succeeded);
    EXPECT_TRUE(listener.responses.empty());
    EXPECT_EQ(listener.progress, (std::vector<float>{UIResponseManager::kLeastProgress}));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(ClientQueueTest, StatusTextsFollowThePhases)
{
    auto own = listen();
    auto* manager = new UIResponseManager(clientServices(), &listener, false);
    auto* status = new RecordingStatus;
    manager->setStatusUI(status, true);
    std::unique_ptr<RequestEnvelope> request = printRequest("Office");
    manager->addRequest(request);
    server->setPort(static_cast<std::uint16_t>(own->listeningPort()));
    std::vector<std::string> seen;
    // The display goes with the manager: its texts are read at each response.
    manager->start(server);
    ASSERT_TRUE(test::stepUntil(loop, [&] {
        if (listener.finishedCount == 0)
            seen = status->texts;
        return listener.finishedCount > 0;
    }));
    // Connected; the hello read; the features request written and its reply read; the print
    // written and its reply read; then the printer list asked for.
    const std::string receiving = english("CON_STATUS_RECEIVING_RESPONSE");
    const std::string printing = english("CON_STATUS_NOW_PRINTING");
    ASSERT_GE(seen.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 8),
              (std::vector<std::string>{english("USER_CONNECTED"), receiving, printing, receiving, printing,
                                        receiving, receiving, english("CON_STATUS_SENDING_REQUEST")}));
}

TEST_F(ClientQueueTest, ProgressOfAClipAfterItsRequestWent)
{
    ScriptedServer peer;
    auto clip = std::make_unique<RequestEnvelope>("sendClip");
    UIResponseManager* manager = send(std::move(clip), peer.port());
    ASSERT_TRUE(peer.accept(loop));
    peer.send(loop, helloFrame("pel/3.2.0.7"));
    ASSERT_TRUE(receivedRequests(peer, 1));
    EXPECT_EQ(requestsSeen(peer), (std::vector<std::string>{"sendClip"}));
    listener.progress.clear();
    for (const std::int64_t sent : {10, 50, 600, 1000})
        manager->sendProgress(sent, 1000);
    EXPECT_EQ(listener.progress, (std::vector<float>{0.05F, 0.05F, 0.6F, 1.0F}));
    peer.send(loop, replyXml("success", ""));
    ASSERT_TRUE(finished());
    EXPECT_TRUE(listener.succeeded);
}

// The dispatch of the replies of a scripted server, each row one conversation.
TEST_F(ClientQueueTest, RepliesOfAScriptedServer)
{
    struct Row {
        const char* name;
        std::vector<std::string> replies; // sent one after the other, each after a request came
        std::vector<std::string> requests;
        bool succeeded;
        bool reachedServer;
        std::vector<std::string> alertKeys;
    };
    const std::string refusedFeatures = errorFrame("107", "Request type unknown");
    const Row rows[] = {
        {"features refused by status",
         {helloFrame("pel/3.2.0.7", "R"), errorFrame("107", "Type de requete inconnu")},
         {"features", "printerList"},
         false,
         false,
         {}},
        {"features refused by detail",
         {helloFrame("pel/3.2.0.7", "R"), errorFrame("5", "Request type unknown")},
         {"features", "printerList"},
         false,
         false,
         {}},
        {"features answered",
         {helloFrame("pel/3.2.0.7", "R"), helloFrame("pel/3.2.0.7", "R", false, "features")},
         {"features", "printerList"},
         false,
         false,
         {}},
        {"an error while the request is pending",
         {helloFrame("pel/3.2.0.7", "R"), errorFrame("5", "107")},
         {"features"},
         false,
         true,
         {"SERVER_SENT_ERROR"}},
        {"an error after the request",
         {helloFrame("pel/3.2.0.7"), errorFrame("133", "Request type unknown")},
         {"printerList"},
         false,
         true,
         {"SERVER_SENT_ERROR"}},
        {"an old server",
         {helloFrame("pel/2.4.9")},
         {},
         false,
         true,
         {"UPGRADE_PELRANO", "SERVER_SENT_ERROR"}},
        {"an old server with two digits",
         {helloFrame("pel/2.10")},
         {},
         false,
         true,
         {"UPGRADE_PELRANO", "SERVER_SENT_ERROR"}},
        {"another app", {helloFrame("pip/1.0")}, {"printerList"}, false, false, {}},
        {"a capital Hello",
         {helloFrame("pel/3.2.0.7", "UZP", false, "Hello")},
         {},
         false,
         true,
         {"SERVER_SENT_ERROR"}},
        {"a malformed frame",
         {helloFrame("pel/3.2.0.7"), bigEndian(0) + bigEndian(0) + "<header>"},
         {"printerList"},
         false,
         true,
         {"SERVER_SENT_ERROR"}},
        {"a password asked for", {helloFrame("pel/3.2.0.7", "UZP", true)}, {}, false, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        listener = RecordingListener();
        alerts.clear();
        server = std::make_shared<PelranoServer>("127.0.0.1", 0, UString(), nullptr);
        ScriptedServer peer;
        send(std::make_unique<PrinterListRequest>(), peer.port());
        ASSERT_TRUE(peer.accept(loop));
        for (std::size_t i = 0; i < row.replies.size(); ++i) {
            if (i > 0) {
                ASSERT_TRUE(receivedRequests(peer, i));
            }
            peer.send(loop, row.replies[i]);
        }
        test::stepUntilIdle(loop);
        if (row.requests.size() > row.replies.size() - 1) {
            ASSERT_TRUE(receivedRequests(peer, row.requests.size()));
        }
        // Whatever was left open ends when the server hangs up.
        peer.hangUp();
        ASSERT_TRUE(finished());
        EXPECT_EQ(requestsSeen(peer), row.requests);
        EXPECT_EQ(listener.succeeded, row.succeeded);
        EXPECT_EQ(listener.reachedServer, row.reachedServer);
        ASSERT_EQ(alerts.size(), row.alertKeys.size());
        for (std::size_t i = 0; i < alerts.size(); ++i)
            EXPECT_EQ(alerts[i].rfind(english(row.alertKeys[i].c_str()), 0), 0u) << alerts[i];
    }
}

// Records the app codes the peer identity reports.
class AppCodeRecorder : public PeerRecorder {
public:
    AppCodeRecorder() { setPeerRecorder(this); }
    ~AppCodeRecorder() override { setPeerRecorder(nullptr); }
    void appCodeSeen(const UString& code) override { codes.push_back(utf8Of(code)); }
    void platformSeen(const UString&) override {}
    void updateCheckWanted() override {}
    std::vector<std::string> codes;
};

TEST_F(ClientQueueTest, AnOldVersionIsWarnedOncePerServer)
{
    // The server's app is no client app of this program's server: nothing is recorded of it.
    AppCodeRecorder recorder;
    for (int round = 0; round < 2; ++round) {
        listener = RecordingListener();
        ScriptedServer peer;
        send(std::make_unique<PrinterListRequest>(), peer.port());
        ASSERT_TRUE(peer.accept(loop));
        peer.send(loop, helloFrame("pel/2.5"));
        ASSERT_TRUE(receivedRequests(peer, 1));
        peer.send(loop, replyXml("printerList", "<serverName>Old</serverName>"));
        ASSERT_TRUE(finished());
        EXPECT_TRUE(listener.succeeded);
    }
    EXPECT_EQ(alerts, (std::vector<std::string>{english("UPGRADE_PELRANO")}));
    EXPECT_TRUE(server->upgradeWarned);
    EXPECT_EQ(utf8Of(server->getPath()), "Old");
    EXPECT_TRUE(recorder.codes.empty());
}

} // namespace
} // namespace pelrano::testing
