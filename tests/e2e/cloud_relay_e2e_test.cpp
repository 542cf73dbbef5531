// The cloud relay's protocol client against cloud_relay_peer.py, a service written from the
// request and reply forms, over TLS on 127.0.0.1 with a test authority's certificate. One peer
// serves every case in order; the test stops it by its process id.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_collection.h"
#include "core/text/app_language.h"
#include "e2e/private_tinyproxy.h"
#include "e2e/program_run.h"
#include "mail/cloud/cloud_relay_actions.h"
#include "mail/cloud/pelrano_cloud_protocol.h"
#include "mail/support/cloud_request_job.h"
#include "mail/support/recording_cloud_actions.h"
#include "net/protocol/file_system_jobs.h"
#include "net/support/net_helpers.h"
#include "net/support/test_talker.h"
#include "net/support/tls_peer.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"
#include "server/protocol_constants.h"
#include "settings/network_server.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::OneCloudRequestJob;
using test::RecordingCloudActions;
using Ask = std::function<void(FileSystemProtocol&)>;

const char kSignatureText[] = "Zq4!relay-signature-text-for-tests-only-42";
const char kRequestAddress[] = "/service/request.php";

// The peer, its state folder and the constants that it and the client share.
class CloudPeer {
public:
    CloudPeer()
    {
        const std::string constants = m_folder.file("constants.txt");
        writeConstants(0);
        m_peer = std::make_unique<e2e::Process>(
            std::vector<std::string>{
                "python3", PELRANO_CLOUD_PEER, "--cert", test::testCertificates().certFile, "--key",
                test::testCertificates().keyFile, "--constants", constants, "--state", m_folder.dir(),
                "--account", "relay-one:first pass phrase", "--account", "relay-two:second"},
            std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}}, m_folder.file("peer"));
        m_ready = e2e::waitFor([&] { return test::fileExists(m_folder.file("port")); });
        if (m_ready)
            writeConstants(std::stoi(test::readWholeFile(m_folder.file("port"))));
    }
    ~CloudPeer()
    {
        m_peer->signal(SIGTERM);
        m_peer->wait();
    }
    bool ready() const { return m_ready; }
    // Shapes the reply to one later request.
    void order(const std::string& json)
    {
        m_orders += json + "\n";
        test::writeWholeFile(m_folder.file("orders.jsonl"), m_orders);
    }
    // The peer's record of every request, one JSON object a line.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> lines;
        const std::string text = test::readWholeFile(m_folder.file("requests.jsonl"));
        for (std::size_t from = 0; from < text.size();) {
            const std::size_t end = text.find('\n', from);
            lines.push_back(text.substr(from, end - from));
            from = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
    std::string log() const { return m_peer->err(); }

private:
    void writeConstants(int port) const
    {
        const std::string text = std::string("cloudHost\tlocalhost:") + std::to_string(port) +
                                 "\ncloudRequestAddress\t" + kRequestAddress + "\ncloudSignature\t" +
                                 kSignatureText + "\ncloudTimeFactor\t0.75\n";
        test::writeWholeFile(m_folder.file("constants.txt"), text);
        if (port == 0)
            return;
        ProtocolConstants constants = ProtocolConstants::builtIn();
        constants.loadOverrideFile(UString(m_folder.file("constants.txt").c_str()));
        installProtocolConstants(constants);
    }

    test::TempFolder m_folder;
    std::unique_ptr<e2e::Process> m_peer;
    bool m_ready = false;
    std::string m_orders;
};

class CloudRelayE2ETest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        AppLanguage::shared().setLanguage("en-us");
        setTLSTrustLocation(test::testCertificates().caFile, "");
        s_peer = new CloudPeer();
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        setTLSTrustLocation("", "");
    }
    void SetUp() override { ASSERT_TRUE(s_peer->ready()) << s_peer->log(); }

    // Logs in as the account and runs one job per ask; what the jobs and the protocol reported.
    std::string run(const std::vector<Ask>& asks, const char* user = "relay-one",
                    const char* passPhrase = "first pass phrase", CloudRelayService service = {})
    {
        if (service.host.isEmpty())
            service = cloudRelayServiceFromConstants(protocolConstants());
        test::RecordingJobListener listener;
        logger.lines.clear();
        out.clear();
        auto protocol = std::make_unique<PelranoCloudProtocol>(loop, &logger, service, actions);
        // Switching the relays off stops the relay manager, which deletes the protocol it runs.
        actions.onDisable = [&] {
            protocol.reset();
            listener.events.push_back("allJobsDone");
        };
        protocol->setListener(&listener);
        auto chain = std::make_unique<FileSystemLoginJob>(user, passPhrase);
        for (const Ask& ask : asks)
            chain->getLastJob(false)->setNext(std::make_unique<OneCloudRequestJob>(ask, out));
        chain->getLastJob(false)->setNext(std::make_unique<LogoutJob>());
        protocol->setCurrentJob(std::move(chain));
        EXPECT_TRUE(test::stepUntil(
            loop, [&] { return !listener.events.empty() && listener.events.back() == "allJobsDone"; },
            std::chrono::seconds(60)))
            << testing::PrintToString(logger.lines) << s_peer->log();
        actions.onDisable = nullptr;
        return testing::PrintToString(out) + testing::PrintToString(listener.events) +
               testing::PrintToString(logger.lines);
    }
    std::string lastRequest() const
    {
        const std::vector<std::string> all = s_peer->requests();
        return all.empty() ? std::string() : all.back();
    }

    static inline CloudPeer* s_peer = nullptr;
    EventLoop loop;
    test::RecordingLogger logger;
    RecordingCloudActions actions;
    std::vector<std::string> out;
};

std::string allBytes()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes + bytes;
}

std::string hexOf(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return hex;
}

TEST_F(CloudRelayE2ETest, AFileIsStoredListedFetchedAndDeletedUnderTheAccount)
{
    const std::string data = allBytes();
    DataCollection upload;
    upload.appendBytes(data.data(), static_cast<std::int64_t>(data.size()));
    const std::string path = "/Pelrano/Job \xc3\xa9 1.mevpl";
    const UString name(path.c_str());
    run({[&](FileSystemProtocol& p) { p.requestSendFile(name, upload, 0); },
         [](FileSystemProtocol& p) { p.requestDirectoryListing("/Pelrano"); },
         [&](FileSystemProtocol& p) { p.requestGetFile(name, nullptr); },
         [&](FileSystemProtocol& p) { p.requestDeleteFile(name); },
         [](FileSystemProtocol& p) { p.requestDirectoryListing("/Pelrano"); }});
    // The service deciphers what it got to the file's bytes; the listing shows the stored size.
    const std::string enciphered = std::to_string((data.size() / 16 + 1) * 16);
    EXPECT_EQ(out, (std::vector<std::string>{"sent " + path, "list " + path + "|" + enciphered,
                                             "file " + data, "deleted file", "list"}));
    const std::vector<std::string> requests = s_peer->requests();
    ASSERT_GE(requests.size(), 5u);
    const std::string sent = requests[requests.size() - 5];
    EXPECT_NE(sent.find("\"plain\": \"" + hexOf(data) + "\""), std::string::npos) << sent;
    for (std::size_t i = requests.size() - 5; i < requests.size(); ++i)
        EXPECT_NE(requests[i].find("\"verdict\": \"ok\""), std::string::npos) << requests[i];
    // A second account's folder is its own.
    run({[](FileSystemProtocol& p) { p.requestDirectoryListing("/Pelrano"); }}, "relay-two", "second");
    EXPECT_EQ(out, std::vector<std::string>{"list"});
}

TEST_F(CloudRelayE2ETest, TheServiceRefusesAWrongPassADateOffAndAWrongSignature)
{
    const Ask list = [](FileSystemProtocol& p) { p.requestDirectoryListing("/"); };
    std::string report = run({list}, "relay-one", "not the pass phrase");
    EXPECT_NE(report.find("The Pelrano Cloud login failed."), std::string::npos) << report;
    EXPECT_NE(lastRequest().find("\"verdict\": \"pass\""), std::string::npos);

    s_peer->order(R"({"clock_offset": 300})");
    report = run({list});
    EXPECT_NE(report.find("PLCloud Server error:103"), std::string::npos) << report;
    EXPECT_NE(lastRequest().find("\"verdict\": \"date\""), std::string::npos);

    CloudRelayService wrong = cloudRelayServiceFromConstants(protocolConstants());
    wrong.signatureText = "another-signature-text-of-forty-two-chars!";
    report = run({list}, "relay-one", "first pass phrase", wrong);
    EXPECT_NE(lastRequest().find("\"verdict\": \"signature\""), std::string::npos);
    for (const std::string& event : out)
        EXPECT_EQ(event.rfind("failed ", 0), 0u) << report;
    EXPECT_TRUE(actions.events.empty());
}

TEST_F(CloudRelayE2ETest, TheServicesResultsAndCommandsReachTheRelays)
{
    const Ask list = [](FileSystemProtocol& p) { p.requestDirectoryListing("/"); };
    const Ask fetch = [](FileSystemProtocol& p) { p.requestGetFile("/none", nullptr); };
    const struct {
        const char* order;
        Ask ask;
        std::vector<std::string> completed;
        std::vector<std::string> actionEvents;
        std::string reported;
    } rows[] = {
        {R"({"pragma": "warning:Service notice: read me"})",
         list,
         {"list"},
         {"alert Service notice: read me"},
         ""},
        {R"({"importance": ""})", list, {}, {"disable"}, "PLCloud Server error:0"},
        {R"({"importance": "102"})", list, {}, {}, "PLCloud Server error:102"},
        {R"({"pragma": "disableAccount"})", list, {}, {"disable"}, ""},
        {R"({"status": 404})", list, {}, {}, "The page was not found"},
        {R"({"body_hex": "6120620a625c7464"})", list, {"list"}, {}, ""},
        {R"({"body_hex": "000102030405060708090a0b0c0d0e"})", fetch, {}, {}, "Error processing data at step"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.order);
        actions.events.clear();
        s_peer->order(row.order);
        const std::string report = run({row.ask});
        EXPECT_EQ(out.size() > 0 && out[0].rfind("failed", 0) != 0 ? std::vector<std::string>{out[0]}
                                                                   : std::vector<std::string>{},
                  row.completed)
            << report;
        EXPECT_EQ(actions.events, row.actionEvents) << report;
        if (!row.reported.empty()) {
            EXPECT_NE(report.find(row.reported), std::string::npos) << report;
        }
    }

    // A new check period goes out with the next request.
    s_peer->order(R"({"pragma": "changeCheckPeriod:30"})");
    run({list, list});
    EXPECT_EQ(actions.minutes, 30);
    EXPECT_NE(lastRequest().find("\"cp\": \"30\""), std::string::npos) << lastRequest();
}

TEST_F(CloudRelayE2ETest, RemovingTheAccountDeletesItsWholeFolderWithOneRequest)
{
    DataCollection upload;
    upload.appendBytes("x", 1);
    run({[&](FileSystemProtocol& p) { p.requestSendFile("/Pelrano/keep.mevpl", upload, 0); }}, "relay-two",
        "second");
    const std::size_t before = s_peer->requests().size();

    registerCloudRelayProtocol(actions);
    NetworkServer record(40);
    record.setAddress("cloud");
    record.setUserName("relay-two");
    record.setToken("second", true);
    deleteCloudAccount(loop, record);
    EXPECT_TRUE(test::stepUntil(
        loop, [&] { return s_peer->requests().size() > before; }, std::chrono::seconds(60)));
    EXPECT_TRUE(test::stepUntilIdle(loop));
    registerFileSystemProtocolMaker(40, nullptr);
    const std::vector<std::string> requests = s_peer->requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_NE(requests.back().find("\"action\": \"deleteDir\", \"path\": \"/\""), std::string::npos)
        << requests.back();

    run({[](FileSystemProtocol& p) { p.requestDirectoryListing("/Pelrano"); }}, "relay-two", "second");
    EXPECT_EQ(out, std::vector<std::string>{"list"});
}

TEST_F(CloudRelayE2ETest, ThroughAProxyTheSignatureNamesTheProxysHost)
{
    e2e::TinyProxy proxy;
    ASSERT_TRUE(proxy.ready()) << proxy.log();
    const std::string proxyText = "127.0.0.1:" + std::to_string(proxy.port());
    ::setenv("http_proxy", ("http://" + proxyText).c_str(), 1);
    s_peer->order(R"({"expect_host": "127.0.0.1"})");
    const std::string report = run({[](FileSystemProtocol& p) { p.requestDirectoryListing("/"); }});
    ::unsetenv("http_proxy");
    s_peer->order(R"({"expect_host": "localhost"})");
    EXPECT_EQ(out, std::vector<std::string>{"list"}) << report << proxy.log();
    EXPECT_NE(lastRequest().find("\"verdict\": \"ok\""), std::string::npos) << lastRequest();
    EXPECT_NE(proxy.log().find("CONNECT localhost:"), std::string::npos) << proxy.log();
}

} // namespace
} // namespace pelrano
