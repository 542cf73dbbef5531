// The cloud relay's protocol client against cloud_relay_peer.py, a service written from the
// request and reply forms, over TLS on 127.0.0.1 with a test authority's certificate. One peer
// serves every case of a suite in order; the test stops it by its process id. Then the running
// service with the cloud relay on against its own peer, printing to the private cupsd.
#include <gtest/gtest.h>

#include <signal.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/text/app_language.h"
#include "core/time/date_time.h"
#include "e2e/private_cloud_peer.h"
#include "e2e/private_cups.h"
#include "e2e/private_dav_server.h"
#include "e2e/private_tinyproxy.h"
#include "e2e/program_run.h"
#include "e2e/program_settings.h"
#include "mail/cloud/cloud_relay_actions.h"
#include "mail/cloud/pelrano_cloud_protocol.h"
#include "mail/cloud/relay_file_name.h"
#include "mail/relay/relay_cloud_scan_dir_job.h"
#include "mail/relay/relay_payload.h"
#include "mail/relay/relay_print_server_manager.h"
#include "mail/support/cloud_job_file.h"
#include "mail/support/cloud_request_job.h"
#include "mail/support/recording_cloud_actions.h"
#include "net/protocol/file_system_jobs.h"
#include "net/support/net_helpers.h"
#include "net/support/test_talker.h"
#include "net/support/tls_peer.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"
#include "printing/support/hostile_pdf.h"
#include "server/support/request_services_fixture.h"
#include "server/wire/protocol_constants.h"
#include "settings/admin/server_limits.h"
#include "settings/network_server.h"
#include "settings/preferences.h"
#include "settings/relay_invite.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::OneCloudRequestJob;
using test::RecordingCloudActions;
using Ask = std::function<void(FileSystemProtocol&)>;

using e2e::CloudPeer;

// Fixture for driving the protocol client inside the test process. The peer is shared through a
// static pointer and its request records build up over the cases, so a case reads them from the
// end or from a count it took earlier. The loop, logger, actions and outcomes belong to one case,
// since googletest makes a new fixture object for each.
class CloudRelayE2ETest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        // The cases search reports for English messages such as "The page was not found", so the
        // language is fixed before a client runs.
        AppLanguage::shared().setLanguage("en-us");
        // Set before a client connects: the peer's certificate comes from the test authority, and
        // the TLS handshake needs that authority as its trust anchor.
        setTLSTrustLocation(test::testCertificates().caFile, "");
        s_peer = new CloudPeer(PELRANO_CLOUD_PEER);
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        setTLSTrustLocation("", "");
    }
    // A fatal failure in SetUp makes googletest skip the case's body, so a peer that did not start
    // shows its log here and not a timeout in each case.
    void SetUp() override { ASSERT_TRUE(s_peer->ready()) << s_peer->log(); }

    // Logs in as the account and runs one job per ask; what the jobs and the protocol reported.
    std::string run(const std::vector<Ask>& asks, const char* user = "relay-one",
                    const char* passPhrase = "first pass phrase", CloudRelayService service = {})
    {
        // A service without a host stands for the one in the protocol constants. A case that wants
        // a changed service starts from a full copy, whose host keeps it from being replaced here.
        if (service.host.isEmpty())
            service = cloudRelayServiceFromConstants(protocolConstants());
        // Declared before the protocol that holds a pointer to it, so it is destroyed after the
        // protocol.
        test::RecordingJobListener listener;
        // The report and the outcomes cover this run alone. The recorded actions are not cleared
        // here, so a case with several runs clears them itself when it compares them.
        logger.lines.clear();
        out.clear();
        auto protocol = std::make_unique<PelranoCloudProtocol>(loop, &logger, service, actions);
        // Switching the relays off stops the relay manager, which deletes the protocol it runs.
        actions.onDisable = [&] {
            // Once deleted, the protocol can report nothing more to the listener. The final event
            // is therefore added by hand, or the wait below would last until its patience ran out.
            protocol.reset();
            listener.events.push_back("allJobsDone");
        };
        protocol->setListener(&listener);
        // The jobs form one linked chain. Each new job is hung on the current last one, so the
        // asks run in the order given: two asks make login, ask, ask, logout.
        auto chain = std::make_unique<FileSystemLoginJob>(user, passPhrase);
        for (const Ask& ask : asks)
            chain->getLastJob(false)->setNext(std::make_unique<OneCloudRequestJob>(ask, out));
        chain->getLastJob(false)->setNext(std::make_unique<LogoutJob>());
        protocol->setCurrentJob(std::move(chain));
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. It also lets the callback below be cleared after a timeout.
        EXPECT_TRUE(test::stepUntil(
            loop, [&] { return !listener.events.empty() && listener.events.back() == "allJobsDone"; },
            e2e::kPatience))
            << ::testing::PrintToString(logger.lines) << s_peer->log();
        // The callback refers to this call's protocol and listener, which end on return, while the
        // actions object lives on for the next run.
        actions.onDisable = nullptr;
        // Joins outcomes, listener events and log lines, so a case can search for a message
        // without knowing which of the three carried it. Cases that need exact outcomes compare
        // the member vector.
        return ::testing::PrintToString(out) + ::testing::PrintToString(listener.events) +
               ::testing::PrintToString(logger.lines);
    }
    std::string lastRequest() const
    {
        // The peer may have recorded nothing yet, and back() on an empty vector is undefined, so
        // that case gives an empty string.
        const std::vector<std::string> all = s_peer->requests();
        return all.empty() ? std::string() : all.back();
    }

    // The derived suite inherits this same pointer and the suite set-up. Suites run one after
    // another, so each puts its own peer here.
    static inline CloudPeer* s_peer = nullptr;
    EventLoop loop;
    test::RecordingLogger logger;
    RecordingCloudActions actions;
    std::vector<std::string> out;
};

// Test data of 512 bytes, each byte value twice. It holds zero bytes, which would cut short code
// that treats contents as C strings, and its length is an exact multiple of 16, which the size
// check of the listing relies on.
std::string allBytes()
{
    std::string bytes;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes + bytes;
}

std::string hexOf(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        // Plain char may be signed. Without the cast a byte such as 0xe9 would be negative and
        // index before the table; with it the byte gives digits 14 and 9, so "e9".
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
    // The name holds a space and a two-byte UTF-8 letter, so the sending, listing, fetching and
    // deleting of the file also test how names are encoded.
    const std::string path = "/Pelrano/Job \xc3\xa9 1.mevpl";
    const UString name(path.c_str());
    run({[&](FileSystemProtocol& p) { p.requestSendFile(name, upload, 0); },
         [](FileSystemProtocol& p) { p.requestDirectoryListing("/Pelrano"); },
         [&](FileSystemProtocol& p) { p.requestGetFile(name, nullptr); },
         [&](FileSystemProtocol& p) { p.requestDeleteFile(name); },
         [](FileSystemProtocol& p) { p.requestDirectoryListing("/Pelrano"); }});
    // The service deciphers what it got to the file's bytes; the listing shows the stored size.
    const std::string enciphered = std::to_string((data.size() / 16 + 1) * 16);
    // The cipher's padding adds at least one byte, so a length that already fills its blocks grows
    // by a whole one: 512 / 16 + 1 = 33 blocks, listed as 528 bytes. The fetched file must come
    // back as the 512 original bytes, and the last listing must be empty.
    EXPECT_EQ(out, (std::vector<std::string>{"sent " + path, "list " + path + "|" + enciphered,
                                             "file " + data, "deleted file", "list"}));
    const std::vector<std::string> requests = s_peer->requests();
    ASSERT_GE(requests.size(), 5u);
    // Earlier cases' records may stand before this run's, so the upload is found by counting back:
    // the last five records belong to the five asks, and the first of them is the upload.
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
    // Each refusal is checked on both sides: the report shows what the client made of the reply,
    // and the peer's record shows which check failed.
    EXPECT_NE(report.find("The Pelrano Cloud login failed."), std::string::npos) << report;
    EXPECT_NE(lastRequest().find("\"verdict\": \"pass\""), std::string::npos);

    s_peer->order(R"({"clock_offset": 300})");
    report = run({list});
    EXPECT_NE(report.find("PLCloud Server error:103"), std::string::npos) << report;
    EXPECT_NE(lastRequest().find("\"verdict\": \"date\""), std::string::npos);

    CloudRelayService wrong = cloudRelayServiceFromConstants(protocolConstants());
    // Only the signature text differs from the good service, so the peer's verdict can be put down
    // to it alone.
    wrong.signatureText = "another-signature-text-of-forty-two-chars!";
    report = run({list}, "relay-one", "first pass phrase", wrong);
    EXPECT_NE(lastRequest().find("\"verdict\": \"signature\""), std::string::npos);
    // rfind with position 0 can match at the start only, which makes it a prefix test: "failed x"
    // gives 0, while "list" gives npos.
    for (const std::string& event : out)
        EXPECT_EQ(event.rfind("failed ", 0), 0u) << report;
    // None of the three refusals may show an alert or switch the relays off; those are for the
    // service's explicit commands.
    EXPECT_TRUE(actions.events.empty());
}

TEST_F(CloudRelayE2ETest, TheServicesResultsAndCommandsReachTheRelays)
{
    const Ask list = [](FileSystemProtocol& p) { p.requestDirectoryListing("/"); };
    const Ask fetch = [](FileSystemProtocol& p) { p.requestGetFile("/none", nullptr); };
    // One row is one order to the peer, the ask that meets it, the outcome expected if the ask
    // succeeds, the expected calls on the actions, and a text the report must hold. For example,
    // status 404 completes nothing, calls no action and reports "The page was not found", whereas
    // disableAccount completes nothing but calls disable.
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
        // run() leaves the actions alone, so without this a row would also see the events of the
        // rows before it.
        actions.events.clear();
        s_peer->order(row.order);
        const std::string report = run({row.ask});
        // Reduces the outcomes to the first one if it is a success, and to an empty list
        // otherwise. The size is tested first because a run that ends by switching off may leave
        // no outcome to index.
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
    // Two requests are needed: the reply to the first carries the new period, and the second is
    // the one that can send it back as "cp". The record checked below is thus the second
    // request's.
    run({list, list});
    EXPECT_EQ(actions.minutes, 30);
    EXPECT_NE(lastRequest().find("\"cp\": \"30\""), std::string::npos) << lastRequest();
}

TEST_F(CloudRelayE2ETest, RemovingTheAccountDeletesItsWholeFolderWithOneRequest)
{
    DataCollection upload;
    upload.appendBytes("x", 1);
    // Gives the account a file to lose; without it the empty listing at the end would prove
    // nothing.
    run({[&](FileSystemProtocol& p) { p.requestSendFile("/Pelrano/keep.mevpl", upload, 0); }}, "relay-two",
        "second");
    const std::size_t before = s_peer->requests().size();

    // Makes the protocol available for server kind 40, the kind of the record below, so that the
    // deletion can go by the record alone instead of through run().
    registerCloudRelayProtocol(actions);
    NetworkServer record(40);
    record.setAddress("cloud");
    record.setUserName("relay-two");
    record.setToken("second", true);
    deleteCloudAccount(loop, record);
    EXPECT_TRUE(test::stepUntil(
        loop, [&] { return s_peer->requests().size() > before; }, e2e::kPatience));
    // The wait above ends at the first new request. Running the loop until idle lets further ones
    // arrive, so the exact count below would notice a deletion made file by file.
    EXPECT_TRUE(test::stepUntilIdle(loop));
    // The maker was registered with this case's actions object, which ends with the case, so the
    // registration for kind 40 is taken back.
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
    // The peer goes on to serve other cases, which connect directly and sign with localhost, so
    // its expectation is put back before the checks.
    s_peer->order(R"({"expect_host": "localhost"})");
    EXPECT_EQ(out, std::vector<std::string>{"list"}) << report << proxy.log();
    EXPECT_NE(lastRequest().find("\"verdict\": \"ok\""), std::string::npos) << lastRequest();
    // The tunnel request in the proxy's log shows that the run really went through it and did not
    // fall back to a direct connection.
    EXPECT_NE(proxy.log().find("CONNECT localhost:"), std::string::npos) << proxy.log();
}

// The value of a string field of one of the peer's request records; empty without it.
std::string recordField(const std::string& record, const std::string& name)
{
    // Searches for the quoted name with its colon, space and opening quote, then takes the text up
    // to the next quote. In {"action": "dirList"} the key starts at 1 and is 11 long, so the value
    // runs from 12 to the quote at 19. Nothing is unescaped, so the field's value must hold no
    // quote.
    const std::string key = "\"" + name + "\": \"";
    const std::size_t at = record.find(key);
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + key.size();
    return record.substr(from, record.find('"', from) - from);
}

// The reverse of hexOf: each pair of digits makes one byte, "e9" giving 233. A single digit left
// at the end is ignored, and a pair that does not start as a number makes std::stoi throw.
std::string bytesOfHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The whole program: a service run of `pelrano` with the cloud relay on. The service's host and
// request address come only from the protocol constants file in the service's settings folder,
// the test authority is trusted through SSL_CERT_FILE, and the printers are the private cupsd's.
// The program checks at its start and then every minute; the peer serves this suite alone.
class CloudRelayProgramE2ETest : public CloudRelayE2ETest {
protected:
    void SetUp() override
    {
        CloudRelayE2ETest::SetUp();
        PELRANO_NEED_PEER(cupslab::sharedCups().startError, cupslab::sharedCups().skipReason);
    }

    // The peer's records from `from` on whose action is `action`.
    std::vector<std::string> recordsOf(const std::string& action, std::size_t from = 0) const
    {
        // The start index lets a caller leave out records made before a remembered count, such as
        // the test's own uploads.
        std::vector<std::string> found;
        const std::vector<std::string> all = s_peer->requests();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (recordField(all[i], "action") == action)
                found.push_back(all[i]);
        }
        return found;
    }
};

TEST_F(CloudRelayProgramE2ETest,
       TheRunningServicePublishesPrintsJobFilesWithinItsLimitsAndObeysDisableAccount)
{
    using namespace std::chrono_literals;
    namespace fs = std::filesystem;
    e2e::Sandbox box;
    // File names are appended directly to this path, so the slash at its end is needed.
    const std::string state = box.root() + "/state/";
    box.env()["STATE_DIRECTORY"] = state;
    box.env()["CUPS_SERVER"] = cupslab::sharedCups().server;
    box.env()["SSL_CERT_FILE"] = test::testCertificates().caFile;
    // This number becomes part of the relay's file names. The info file must carry it, and the job
    // files made below use it to address this relay.
    constexpr std::int32_t kRelayNumber = 7373;
    const auto port = static_cast<std::uint16_t>(e2e::freePort());
    e2e::writeProgramSettings(box, true, state, [port](Preferences& settings) {
        settings.serverPort = port;
        settings.serverName = UString("Cloud relay lab");
        settings.relaySenderNumber = kRelayNumber;
        settings.proxyCheckMins = 1;
        // Both relays are switched on so that the end of the test can see disableAccount clear
        // both flags.
        settings.setFlag(PreferencesFlag::proxyEmail, 1);
        settings.setFlag(PreferencesFlag::proxyCloud, 1);
        // The settings dialog's account: its address only names the service.
        settings.cloudRelayServer.setKind(NetworkServer::kKindCloudRelay);
        settings.cloudRelayServer.setAddress("Pelrano Cloud");
        settings.cloudRelayServer.setUserName("relay-one");
        settings.cloudRelayServer.setToken("first pass phrase", true);
    });
    // The constants, the limits and the settings must all be in place before the program starts,
    // because its first check comes at once.
    fs::copy_file(s_peer->constantsFile(), state + "envelope_protocol.txt");
    // The administrator allows one print request a job file.
    test::writeWholeFile(state + ServerLimits::kFileName, "cloud-requests-per-file 1\n");
    const fs::path printed = cupslab::sharedCups().work / "out";
    const auto printedNow = [&] {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(printed), fs::directory_iterator()));
    };
    // The cupsd and its output folder are shared with other tests, so printing is measured as
    // growth from this count.
    const std::size_t printedBefore = printedNow();
    const std::string serviceLog = state + "logService.txt";

    auto service = e2e::startProgram(box, {"-s"}, "service");
    // The first check finds the folder empty and stores a new invitation's info file, which
    // deciphers to the invitation's printer list; the settings file then holds the invitation.
    ASSERT_TRUE(e2e::waitFor([&] { return !recordsOf("sendFile").empty() || !service->running(); }))
        << test::readWholeFile(serviceLog) << s_peer->log();
    // The wait also ends when the service has died. In that case at() throws, where an index would
    // read past an empty list.
    const std::string info = recordsOf("sendFile").at(0);
    EXPECT_EQ(recordField(info, "verdict"), "ok") << info;
    EXPECT_EQ(recordField(info, "path").rfind("/Pelrano/Pelrano Info (", 0), 0u) << info;
    ProxyInvite invite;
    // The upload and the rewriting of the settings file are separate events, so the file is polled
    // too. The invitation is copied out of the settings read, and a code of 0 means that none has
    // been seen yet.
    ASSERT_TRUE(e2e::waitFor([&] {
        return e2e::readServiceSettingsCopy(state,
                                            [&](const Preferences& settings) {
                                                if (settings.relayInvites.invitations().count() > 0)
                                                    invite = *settings.relayInvites.invitations().get(0);
                                            }) &&
               invite.code() != 0;
    })) << test::readWholeFile(serviceLog);
    const std::optional<RelayFileName> infoName = parseRelayFileName(
        UString(recordField(info, "path").substr(std::string("/Pelrano/").size()).c_str()));
    ASSERT_TRUE(infoName.has_value()) << info;
    EXPECT_EQ(infoName->relayNumber, kRelayNumber);
    EXPECT_EQ(infoName->invitationNumber, invite.code());
    const RelayPayloadCodec codec = RelayPayloadCodec::fromProtocolConstants(protocolConstants());
    DataBuffer stored;
    // The contents are enciphered twice. The peer has undone the cipher of the request, so its
    // "plain" field is still the relay payload, which the codec deciphers next.
    const std::string payload = bytesOfHex(recordField(info, "plain"));
    stored.appendBytes(payload.data(), static_cast<std::int64_t>(payload.size()));
    DataBuffer plain;
    codec.decrypt(plain, stored);
    const std::string list = bytesOf(plain, 0, plain.length());
    EXPECT_NE(list.find("pei"), std::string::npos) << list;
    // The random bytes tie the list to the invitation in the settings file, not merely to some
    // invitation.
    EXPECT_NE(list.find("<seq>" + utf8Of(invite.randomBytesText()) + "</seq>"), std::string::npos) << list;
    EXPECT_NE(list.find("<printer>labpdf</printer>"), std::string::npos) << list;

    // An app leaves two job files for the invitation through the service; the next check lists,
    // fetches and deletes both. The first, with two requests, is past the administrator's limit
    // and prints nothing; the second's document prints. The service's reply to the last deletion
    // switches the relays off.
    const std::string document =
        test::pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                     "<< /Length 46 >>\nstream\nBT /F1 24 Tf 72 720 Td (Cloud relay job) Tj ET\nendstream",
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    const double made = currentAbsoluteTime();
    std::vector<std::string> jobPaths;
    // With a limit of one request a file, the count of 2 is just past it and the count of 1 just
    // within it.
    for (const int requests : {2, 1}) {
        std::vector<test::CloudJobRequest> documents;
        for (int n = 0; n < requests; ++n)
            documents.push_back({"labpdf", "cloud-job-" + std::to_string(n + 1) + ".pdf", document});
        DataCollection job;
        const std::string jobBytes = test::makeCloudJobFile(documents, invite, codec);
        job.appendBytes(jobBytes.data(), static_cast<std::int64_t>(jobBytes.size()));
        // A second apart, so that the service lists them in this order.
        jobPaths.push_back("/Pelrano/" +
                           utf8Of(makeRelayFileName(kRelayNumber, invite.code(), false,
                                                    made + static_cast<double>(jobPaths.size()))));
        const UString jobName(jobPaths.back().c_str());
        run({[&](FileSystemProtocol& p) { p.requestSendFile(jobName, job, 0); }});
        ASSERT_EQ(out, std::vector<std::string>{"sent " + jobPaths.back()}) << s_peer->log();
    }
    // Taken after the uploads, so that the records from here on are those of the service's next
    // check.
    const std::size_t uploaded = s_peer->requests().size();
    // One order for each deletion: the first is answered plainly and the second with the command.
    // With the command alone, the relays would go off after the first file and the second would
    // never be fetched.
    s_peer->order(R"({"on_action": "deleteFile"})");
    s_peer->order(R"({"on_action": "deleteFile", "pragma": "disableAccount"})");

    // The program checks once a minute, so the wait is given three minutes. It ends early if the
    // service stops, since no deletion could follow.
    ASSERT_TRUE(e2e::waitFor(
        [&] { return recordsOf("deleteFile", uploaded).size() == 2 || !service->running(); }, 180s))
        << test::readWholeFile(serviceLog) << s_peer->log();
    std::vector<std::string> check;
    const std::vector<std::string> records = s_peer->requests();
    for (auto record = records.begin() + static_cast<std::ptrdiff_t>(uploaded); record != records.end();
         ++record) {
        EXPECT_EQ(recordField(*record, "verdict"), "ok") << *record;
        check.push_back(recordField(*record, "action") + " " + recordField(*record, "path"));
    }
    // The whole sequence is compared, so a second info file, a repeated fetch or a file deleted
    // before its fetch would all fail here. The refused file is deleted as well, which keeps it
    // from coming back at each check.
    EXPECT_EQ(check, (std::vector<std::string>{"createDir /Pelrano", "dirList Pelrano",
                                               "getFile " + jobPaths[0], "deleteFile " + jobPaths[0],
                                               "getFile " + jobPaths[1], "deleteFile " + jobPaths[1]}));
    EXPECT_NE(test::readWholeFile(serviceLog).find("proc 138 "), std::string::npos)
        << test::readWholeFile(serviceLog);
    // The relays are off in the settings file the service rewrote.
    bool relaysOff = false;
    // The rewrite follows the reply at some later moment, so the file is read again until both
    // flags are 0. A read that fails leaves the result false and is simply tried again.
    EXPECT_TRUE(e2e::waitFor([&] {
        e2e::readServiceSettingsCopy(state, [&](const Preferences& settings) {
            relaysOff = settings.testFlag(PreferencesFlag::proxyEmail) == 0 &&
                        settings.testFlag(PreferencesFlag::proxyCloud) == 0;
        });
        return relaysOff;
    })) << test::readWholeFile(serviceLog);
    EXPECT_TRUE(e2e::waitFor([&] { return printedNow() > printedBefore; }))
        << test::readWholeFile(serviceLog);
    // One new output file in total: the job within the limit printed once, and neither request of
    // the refused file printed.
    EXPECT_EQ(printedNow(), printedBefore + 1);
    EXPECT_TRUE(service->running()) << service->err();
    e2e::stopCleanly(*service);
}

// The same scan and upload on a WebDAV folder (kind 4) of apache2: the relay manager's check
// makes the folder, prints and deletes a job file that curl put there, and stores a new
// invitation's info file.
TEST(CloudRelayWebDAVE2ETest, AJobFilePutByCurlPrintsAndTheInfoFileArrivesByPut)
{
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    AppLanguage::shared().setLanguage("en-us");
    e2e::DavServer apache("apache");
    ASSERT_TRUE(apache.ready()) << apache.log();
    pelrano::testing::RequestServicesFixture fixture;
    Preferences& settings = fixture.settings;
    settings.relaySenderNumber = 4242;
    settings.setFlag(PreferencesFlag::proxyEmail, 0);
    settings.setFlag(PreferencesFlag::proxyCloud, 1);
    settings.setPrinterFacts([](std::vector<PrinterFacts>& out) {
        PrinterFacts office;
        office.name = "Office";
        out.push_back(office);
    });
    // The queue must know the same printer name that the settings publish, since the job file
    // below is addressed to "Office".
    fixture.queue.printers = {"Office"};
    settings.cloudRelayServer.setKind(4);
    settings.cloudRelayServer.setAddress(UString(apache.url().c_str()));
    settings.cloudRelayServer.setUserName("labuser");
    settings.cloudRelayServer.setToken("labpass1", true);

    EventLoop loop;
    test::RecordingLogger logger;
    // Built from the same constants as the codec handed to the manager, so the test can read the
    // manager's info file and make job files that it can decipher.
    const RelayPayloadCodec codec = RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
    ProxyPrintServerManager::Services services;
    services.loop = &loop;
    services.settings = &settings;
    services.logger = &logger;
    services.payloadCodec = [] {
        return RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
    };
    services.openTempFile = fixture.temp.opener();
    services.makeCloudScanJob = [&fixture](ProxyPrintServerManager& manager) -> std::unique_ptr<ProtocolJob> {
        return std::make_unique<ProxyCloudScanDirJob>(manager, fixture.services);
    };
    // The services hold pointers to the loop, settings and logger. These are declared earlier and
    // so outlive the manager.
    ProxyPrintServerManager manager(std::move(services));
    const auto stepUntil = [&](const std::function<bool()>& done) {
        const bool reached = test::stepUntil(loop, done, e2e::kPatience);
        // The awaited line can appear in apache's log before the client has handled the reply, so
        // the rest of the work is run before the caller looks at the manager's state.
        EXPECT_TRUE(test::stepUntilIdle(loop));
        return reached;
    };

    // What a failed wait shows: the log, the manager's errors, apache's log and its requests.
    const auto report = [&] {
        return ::testing::PrintToString(logger.lines) + "\ncheck error: " + manager.checkErrorText().text8() +
               "\nsend error: " + manager.sendErrorText().text8() + "\n" + apache.log() + "requests:\n" +
               apache.accessLog();
    };
    // The first check finds an empty folder: it makes the folder and stores a new invitation's
    // info file, which publishes the invitation.
    manager.checkCloudRelay();
    ASSERT_TRUE(stepUntil([&] {
        return apache.accessLines({"\"PUT /dav/Pelrano/Pelrano%20Info%20", "\" 201 "}) == 1;
    })) << report();
    ASSERT_EQ(manager.invites().count(), 1) << ::testing::PrintToString(logger.lines);
    ProxyInvite& invite = *manager.invites().get(0);
    std::string infoName;
    // The folder should hold just the info file at this point; the prefix check after the loop
    // confirms the name found.
    for (const auto& entry : std::filesystem::directory_iterator(apache.served("Pelrano")))
        infoName = entry.path().filename().string();
    ASSERT_EQ(infoName.rfind("Pelrano Info (", 0), 0u) << infoName;
    DataBuffer stored;
    // The file is read from apache's folder on disk. WebDAV adds no cipher of its own, so one pass
    // of the payload codec gives the list.
    const std::string bytes = test::readWholeFile(apache.served("Pelrano/" + infoName));
    stored.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    DataBuffer plain;
    codec.decrypt(plain, stored);
    const std::string list = bytesOf(plain, 0, plain.length());
    EXPECT_NE(list.find("pei"), std::string::npos) << list;
    EXPECT_NE(list.find("Office"), std::string::npos) << list;

    // An app puts a job file for the invitation; the next check prints it, deletes it and keeps
    // the info file.
    test::TempFolder work;
    const std::string jobName = utf8Of(makeRelayFileName(4242, invite.code(), false, manager.now()));
    test::writeWholeFile(work.file("job"),
                         test::makeCloudJobFile({{"Office", "report.pdf", "%PDF-1.4 cloud"}}, invite, codec));
    std::string encoded;
    // Encodes all but letters, digits and the dot: a space becomes %20 and an opening bracket %28.
    // The unsigned type matters because std::isalnum is undefined for negative values.
    for (const unsigned char c : jobName)
        encoded += std::isalnum(c) != 0 || c == '.' ? std::string(1, static_cast<char>(c))
                                                    : "%" + hexOf(std::string(1, static_cast<char>(c)));
    const std::string jobURL = apache.url() + "Pelrano/" + encoded;
    // The encoded name can hold no quote, so the single quotes around the URL stay balanced in the
    // shell. With -f curl exits non-zero on an HTTP error, so 0 means that apache accepted the
    // file.
    ASSERT_EQ(
        std::system(
            ("curl -sf --digest -u labuser:labpass1 -T " + work.file("job") + " '" + jobURL + "'").c_str()),
        0);
    manager.checkCloudRelay();
    // The client encodes the name its own way (RFC 3986's unreserved characters stay).
    const std::string jobPath = "/dav/Pelrano/Pelrano%20Job%20";
    // The deletion is the last step for a job file, after its fetch and its printing, so once it
    // is logged the queue can be examined.
    ASSERT_TRUE(stepUntil([&] { return apache.accessLines({"\"DELETE " + jobPath}) == 1; })) << report();
    ASSERT_EQ(fixture.queue.printed.size(), 1u) << ::testing::PrintToString(logger.lines);
    EXPECT_EQ(fixture.queue.printed[0].filename, "report.pdf");
    EXPECT_EQ(fixture.queue.printed[0].body, "%PDF-1.4 cloud");
    // Each check asks for the folder and lists it.
    EXPECT_GE(apache.awaitAccessLines({"\"PROPFIND /dav/Pelrano/ "}, 2), 2);
    EXPECT_EQ(apache.awaitAccessLines({"\"GET " + jobPath}, 1), 1);
    // Looks at the disk as well as the log, because a logged DELETE shows that it was asked for
    // and not that it succeeded.
    EXPECT_FALSE(test::fileExists(apache.served("Pelrano/" + jobName)));
    EXPECT_TRUE(test::fileExists(apache.served("Pelrano/" + infoName)));
    EXPECT_TRUE(logger.hasContaining("Found invite messages: 1")) << ::testing::PrintToString(logger.lines);
}

} // namespace
} // namespace pelrano
