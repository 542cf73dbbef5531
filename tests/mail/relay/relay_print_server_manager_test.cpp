#include "mail/relay/relay_print_server_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/support/text_helpers.h"
#include "core/system/logger.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "mail/accounts/email_account_reader.h"
#include "mail/accounts/email_account_sender.h"
#include "mail/mime/mime_message.h"
#include "mail/relay/relay_mail.h"
#include "mail/relay/remote_print_display.h"
#include "mail/smtp/email_sender_job.h"
#include "mail/support/recording_reader.h"
#include "net/accounts/file_system_accessor.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"
#include "server/protocol_constants.h"
#include "settings/preferences.h"
#include "settings/printer_settings.h"

namespace pelrano {
namespace {

// The main window as the manager sees it.
class RelayTestDisplay : public RemotePrintDisplay {
public:
    void setRemotePrintStatus(const UString& text) override { status = utf8Of(text); }
    void setRemotePrintBusy(bool busy) override { busyMarks.push_back(busy); }
    void refreshRemotePrintPane() override { ++refreshes; }
    bool isServicePanelShown() override { return servicePanel; }

    std::string status;
    std::vector<bool> busyMarks;
    int refreshes = 0;
    bool servicePanel = false;
};

class RelayTestLogger : public Logger {
public:
    using Logger::log;
    void log(const UString& text) override { lines.push_back(utf8Of(text)); }
    bool has(const std::string& line) const
    {
        for (const std::string& l : lines) {
            if (l == line)
                return true;
        }
        return false;
    }
    std::vector<std::string> lines;
};

// What the fakes tell the test: the chains they were handed, and whether a session runs.
struct RelayRuns {
    std::vector<std::unique_ptr<ProtocolJob>> readerChains;
    std::vector<std::unique_ptr<ProtocolJob>> senderChains;
    std::vector<std::unique_ptr<ProtocolJob>> cloudChains;
    bool readerBusy = false;
    bool senderBusy = false;
    bool cloudBusy = false;
    int readersMade = 0;
    int sendersMade = 0;
    int accessorsMade = 0;
    int alive = 0;
    NetworkServerStatusUI* readerSink = nullptr;
    NetworkServerStatusUI* senderSink = nullptr;
};

class RelayTestReader : public EmailAccountReader {
public:
    RelayTestReader(EventLoop& loop, EmailAccountInfo& account, std::unique_ptr<NetworkServerStatusUI> sink,
                    RelayRuns& runs)
        : EmailAccountReader(loop, account, std::move(sink)), m_runs(runs)
    {
        ++m_runs.alive;
        m_runs.readerSink = statusUI();
    }
    ~RelayTestReader() override { --m_runs.alive; }
    bool runJob(std::unique_ptr<ProtocolJob> job) override
    {
        m_runs.readerChains.push_back(std::move(job));
        return true;
    }
    bool hasJobManager() override { return m_runs.readerBusy; }

private:
    RelayRuns& m_runs;
};

class RelayTestSender : public EmailAccountSender {
public:
    RelayTestSender(EventLoop& loop, SMTPAccount& account, std::unique_ptr<NetworkServerStatusUI> sink,
                    RelayRuns& runs)
        : EmailAccountSender(loop, account, std::move(sink)), m_runs(runs)
    {
        ++m_runs.alive;
        m_runs.senderSink = statusUI();
    }
    ~RelayTestSender() override { --m_runs.alive; }
    bool runJob(std::unique_ptr<ProtocolJob> job) override
    {
        m_runs.senderChains.push_back(std::move(job));
        return true;
    }
    bool hasJobManager() override { return m_runs.senderBusy; }

private:
    RelayRuns& m_runs;
};

class RelayTestAccessor : public FileSystemAccessor {
public:
    RelayTestAccessor(EventLoop& loop, NetworkServer& server, std::unique_ptr<NetworkServerStatusUI> sink,
                      RelayRuns& runs)
        : FileSystemAccessor(loop, server, std::move(sink)), m_runs(runs)
    {
        ++m_runs.alive;
    }
    ~RelayTestAccessor() override { --m_runs.alive; }
    bool runJob(std::unique_ptr<ProtocolJob> job) override
    {
        m_runs.cloudChains.push_back(std::move(job));
        return true;
    }
    bool hasJobManager() override { return m_runs.cloudBusy; }

private:
    RelayRuns& m_runs;
};

// Stands for a scan, folder or watcher job; says what it is.
class RelayMarkerJob : public ProtocolJob {
public:
    explicit RelayMarkerJob(std::string what) : what(std::move(what)) {}
    std::string what;
};

std::string markerOf(ProtocolJob* job)
{
    auto* marker = dynamic_cast<RelayMarkerJob*>(job);
    return marker == nullptr ? std::string("?") : marker->what;
}

class RelayTestIdler : public ProtocolAccountManager {
public:
    explicit RelayTestIdler(int& alive) : ProtocolAccountManager(nullptr), m_alive(alive) { ++m_alive; }
    ~RelayTestIdler() override { --m_alive; }
    bool runJob(std::unique_ptr<ProtocolJob>) override { return false; }
    int polls = 0;

private:
    int& m_alive;
};

constexpr double kStart = 800000000.0;

class RelayPrintServerManagerTest : public testing::Test {
protected:
    RelayPrintServerManagerTest()
    {
        AppLanguage::shared().setLanguage("en-us");
        settings.setFlag(PreferencesFlag::proxyEmail | PreferencesFlag::proxyCloud, 0);
        settings.setFlag(PreferencesFlag::proxyEmail, 1);
        settings.proxyCheckMins = 15;
        settings.relaySenderNumber = 4242;
        settings.serverName = UString("Front Office");
        EmailAccountInfo& account = settings.relayMailAccount;
        account.setServer("imap.example.org");
        account.setProtocol(EmailAccountInfo::kProtocolIMAP);
        account.setUserName("relay");
        account.setPassword(UString("secret"));
        account.getOutgoing().setServer("smtp.example.org");
        account.getOutgoing().setFromAddress("relay@example.org");
        settings.setPrinterFacts([this](std::vector<PrinterFacts>& out) {
            for (const std::string& name : printers) {
                PrinterFacts facts;
                facts.name = UString(name.c_str());
                out.push_back(facts);
            }
        });
    }

    static PreferencesContext context(double& clock)
    {
        PreferencesContext c;
        c.absoluteTime = [&clock] { return clock; };
        return c;
    }

    RelayPrintServerManager& manager()
    {
        if (!m_manager)
            m_manager = std::make_unique<RelayPrintServerManager>(services());
        return *m_manager;
    }

    RelayPrintServerManager::Services services()
    {
        RelayPrintServerManager::Services s;
        s.loop = &loop;
        s.settings = &settings;
        s.logger = &logger;
        s.display = &display;
        s.payloadCodec = [] {
            return RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
        };
        s.openTempFile = [](DataFileSource&) {};
        s.saveSettings = [this] { ++saves; };
        s.makeReader = [this](EmailAccountInfo& account, RelayPrintServerManager::StatusSinkPtr sink) {
            ++runs.readersMade;
            return std::make_unique<RelayTestReader>(loop, account, std::move(sink), runs);
        };
        s.makeSender = [this](SMTPAccount& account, RelayPrintServerManager::StatusSinkPtr sink) {
            ++runs.sendersMade;
            return std::make_unique<RelayTestSender>(loop, account, std::move(sink), runs);
        };
        s.makeCloudAccessor = [this](NetworkServer& server, RelayPrintServerManager::StatusSinkPtr sink) {
            ++runs.accessorsMade;
            return std::make_unique<RelayTestAccessor>(loop, server, std::move(sink), runs);
        };
        s.makeMailScanJob = [this](RelayPrintServerManager&) -> std::unique_ptr<ProtocolJob> {
            if (scanJobFails)
                throwAppException(AppException(kErrUnexpected, "no scan", "test"));
            return std::make_unique<RelayMarkerJob>("mail scan");
        };
        s.makeCloudScanJob = [](RelayPrintServerManager&) -> std::unique_ptr<ProtocolJob> {
            return std::make_unique<RelayMarkerJob>("cloud scan");
        };
        s.makeCloudFolderJob = [](const UString& path, bool checkFirst) -> std::unique_ptr<ProtocolJob> {
            return std::make_unique<RelayMarkerJob>("folder " + utf8Of(path) +
                                                    (checkFirst ? " ask" : " make"));
        };
        s.makeIdler = [this](RelayPrintServerManager&) {
            ++idlersMade;
            auto idler = std::make_unique<RelayTestIdler>(idlersAlive);
            lastIdler = idler.get();
            return idler;
        };
        s.pollIdler = [](ProtocolAccountManager& idler) { ++static_cast<RelayTestIdler&>(idler).polls; };
        return s;
    }

    // The invitation published with the given age in seconds (its time stamp), active or not.
    ProxyInvite* publish(double age, bool active = true)
    {
        auto* invite = new ProxyInvite();
        invite->generate();
        invite->setCreated(active ? clock - age : 0.0);
        settings.relayInvites.invitations().append(invite);
        return invite;
    }
    List<ProxyInvite>& published() { return settings.relayInvites.invitations(); }

    // The invitation mail chain handed to the sender last.
    EmailSenderJob& lastSend()
    {
        EXPECT_FALSE(runs.senderChains.empty());
        return dynamic_cast<EmailSenderJob&>(*runs.senderChains.back());
    }
    // The server accepts the one queued invitation mail of the last sending.
    void acceptLastSend()
    {
        EmailSenderJob& job = lastSend();
        ASSERT_EQ(job.queue()->count(), 1);
        job.messageSent(0);
    }
    std::string sentMailText(std::int32_t index = 0)
    {
        DataFileSource& data = lastSend().queue()->at(index).messageData;
        std::string text(static_cast<std::size_t>(data.length()), '\0');
        data.read(text.data(), 0, data.length());
        return text;
    }

    double clock = kStart;
    EventLoop loop;
    Preferences settings{context(clock)};
    RelayTestDisplay display;
    RelayTestLogger logger;
    RelayRuns runs;
    std::vector<std::string> printers{"Office", "Hidden", "Protected", "Unlisted settings"};
    int saves = 0;
    int idlersMade = 0;
    int idlersAlive = 0;
    RelayTestIdler* lastIdler = nullptr;
    bool scanJobFails = false;

private:
    std::unique_ptr<RelayPrintServerManager> m_manager;
};

// --- Check cycle -------------------------------------------------------------------------------

TEST_F(RelayPrintServerManagerTest, IdleStepShowsTheStateAndStartsTheChecksThatFallDue)
{
    const struct {
        const char* name;
        std::uint32_t switches;
        std::int16_t minutes;
        double sinceLastCheck; // seconds; < 0: lastCheckTime stays 0
        bool servicePanel;
        bool readerBusy;
        int mailChecks;
        int cloudChecks;
        const char* status;
    } rows[] = {
        {"relays off", 0, 15, -1, false, false, 0, 0, ""},
        {"service panel", PreferencesFlag::proxyEmail, 15, -1, true, false, 0, 0, "Running as service"},
        {"manual", PreferencesFlag::proxyEmail, 0, -1, false, false, 0, 0, "Manual checking"},
        {"manual negative", PreferencesFlag::proxyEmail, -3, -1, false, false, 0, 0, "Manual checking"},
        {"manual while busy", PreferencesFlag::proxyEmail, 0, -1, false, true, 0, 0, ""},
        // First step after start: the check runs at once; it is due again 300 s on.
        {"first step", PreferencesFlag::proxyEmail, 15, -1, false, false, 1, 0, "Checking in 5 minute(s)"},
        // 30 s left: truncated to 0, shown as 1.
        {"half a minute left", PreferencesFlag::proxyEmail, 15, 870, false, false, 0, 0,
         "Checking in 1 minute(s)"},
        {"minutes truncate", PreferencesFlag::proxyEmail, 15, 601, false, false, 0, 0,
         "Checking in 4 minute(s)"},
        {"exactly due", PreferencesFlag::proxyEmail, 15, 900, false, false, 0, 0, "Checking in 1 minute(s)"},
        {"past due", PreferencesFlag::proxyEmail, 15, 901, false, false, 1, 0, "Checking in 5 minute(s)"},
        {"busy check keeps its status", PreferencesFlag::proxyEmail, 15, 901, false, true, 0, 0, ""},
        {"cloud wins", PreferencesFlag::proxyEmail | PreferencesFlag::proxyCloud, 15, -1, false, false, 0, 1,
         "Checking in 5 minute(s)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        runs.readerChains.clear();
        runs.cloudChains.clear();
        display.status.clear();
        settings.setFlag(PreferencesFlag::proxyEmail | PreferencesFlag::proxyCloud, 0);
        settings.setFlag(row.switches, 1);
        settings.proxyCheckMins = row.minutes;
        settings.cloudRelayServer.setKind(NetworkServer::kKindCloudRelay);
        display.servicePanel = row.servicePanel;
        RelayPrintServerManager relay(services());
        if (row.readerBusy) {
            relay.checkMailRelay(); // makes the reader
            runs.readerChains.clear();
            display.status.clear();
        }
        runs.readerBusy = row.readerBusy;
        if (row.sinceLastCheck >= 0)
            relay.setLastCheckTime(clock - row.sinceLastCheck);
        relay.idle();
        EXPECT_EQ(static_cast<int>(runs.readerChains.size()), row.mailChecks);
        EXPECT_EQ(static_cast<int>(runs.cloudChains.size()), row.cloudChecks);
        EXPECT_EQ(display.status, row.status);
        runs.readerBusy = false;
    }
}

TEST_F(RelayPrintServerManagerTest, AutomaticChecksFollowTheIntervalFromTheEndOfTheLastCheck)
{
    settings.proxyCheckMins = 10;
    manager().idle();
    ASSERT_EQ(runs.readerChains.size(), 1u);
    EXPECT_EQ(markerOf(runs.readerChains[0].get()), "mail scan");
    // A check that never ends lets the next one fall due 300 s after it started.
    clock += 300;
    manager().idle();
    EXPECT_EQ(runs.readerChains.size(), 1u);
    clock += 1;
    manager().idle();
    ASSERT_EQ(runs.readerChains.size(), 2u);
    // The end of a check restarts the full interval.
    clock += 30;
    manager().checkFinished(1);
    clock += 600;
    manager().idle();
    EXPECT_EQ(runs.readerChains.size(), 2u);
    clock += 1;
    manager().idle();
    EXPECT_EQ(runs.readerChains.size(), 3u);
}

TEST_F(RelayPrintServerManagerTest, HoldOffRefusesEveryCheckForSixtySeconds)
{
    const struct {
        const char* name;
        bool release; // resetCheckTimer(true) after the hold-off began
        double wait;
        int checks;
    } rows[] = {
        {"within the hold-off", false, 59, 0},
        {"at its end", false, 60, 0},
        {"after it", false, 61, 1},
        {"released at once", true, 0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        runs.readerChains.clear();
        RelayPrintServerManager relay(services());
        relay.resetCheckTimer(false);
        if (row.release)
            relay.resetCheckTimer(true);
        clock += row.wait;
        relay.checkNow();
        EXPECT_EQ(static_cast<int>(runs.readerChains.size()), row.checks);
    }
    // An automatic check that fell due during the hold-off starts on the first step after it.
    runs.readerChains.clear();
    RelayPrintServerManager relay(services());
    relay.resetCheckTimer(false);
    relay.idle();
    EXPECT_TRUE(runs.readerChains.empty());
    clock += 61;
    relay.idle();
    EXPECT_EQ(runs.readerChains.size(), 1u);
}

TEST_F(RelayPrintServerManagerTest, ChecksAreRefusedWhileTheirSessionRunsOrTheAccountIsIncomplete)
{
    // A running mail session blocks a new mail check.
    manager().checkNow();
    ASSERT_EQ(runs.readerChains.size(), 1u);
    runs.readerBusy = true;
    manager().checkNow();
    EXPECT_EQ(runs.readerChains.size(), 1u);
    runs.readerBusy = false;

    // An empty server does nothing, and the status keeps the idle texts.
    settings.relayMailAccount.setServer("");
    manager().checkNow();
    EXPECT_EQ(runs.readerChains.size(), 1u);
    EXPECT_TRUE(logger.has("Checking Email Proxy imap.example.org"));

    // A cloud check is not blocked by a running cloud session: its jobs join it.
    settings.setFlag(PreferencesFlag::proxyCloud, 1);
    settings.cloudRelayServer.setKind(NetworkServer::kKindCloudRelay);
    manager().checkNow();
    runs.cloudBusy = true;
    manager().checkNow();
    EXPECT_EQ(runs.cloudChains.size(), 2u);
    EXPECT_EQ(runs.accessorsMade, 1);
}

TEST_F(RelayPrintServerManagerTest, CloudCheckPutsTheFolderJobBeforeTheScan)
{
    settings.setFlag(PreferencesFlag::proxyCloud, 1);
    const struct {
        std::uint8_t kind;
        const char* chain; // empty: no check
    } rows[] = {
        {40, "folder /Pelrano make > cloud scan"},
        {4, "folder /Pelrano ask > cloud scan"},
        {5, ""},
        {0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.kind));
        runs.cloudChains.clear();
        settings.cloudRelayServer.setKind(row.kind);
        RelayPrintServerManager relay(services());
        relay.checkNow();
        std::string chain;
        if (!runs.cloudChains.empty()) {
            for (ProtocolJob* job = runs.cloudChains[0].get(); job != nullptr; job = job->getNext())
                chain += (chain.empty() ? "" : " > ") + markerOf(job);
        }
        EXPECT_EQ(chain, row.chain);
        EXPECT_TRUE(runs.readerChains.empty());
    }
}

TEST_F(RelayPrintServerManagerTest, AFailedJobStartIsLoggedAndTheNextCheckFallsDueInFiveMinutes)
{
    scanJobFails = true;
    manager().idle();
    EXPECT_TRUE(runs.readerChains.empty());
    EXPECT_TRUE(logger.has("Error creating email job: no scan 105")) << testing::PrintToString(logger.lines);
    EXPECT_DOUBLE_EQ(manager().lastCheckTime(), clock + (5 - 15) * 60.0);
    scanJobFails = false;
    clock += 301;
    manager().idle();
    EXPECT_EQ(runs.readerChains.size(), 1u);
}

TEST_F(RelayPrintServerManagerTest, WatcherRunsOnlyForAnAutomaticImapAccountThatAsksForIt)
{
    const struct {
        const char* name;
        std::uint32_t switches;
        std::int16_t minutes;
        std::uint8_t protocol;
        std::uint64_t options;
        const char* server;
        bool watched;
    } rows[] = {
        {"imap with idle", PreferencesFlag::proxyEmail, 15, 1, EmailAccountInfo::kOptionIdle,
         "imap.example.org", true},
        {"both relays", PreferencesFlag::proxyEmail | PreferencesFlag::proxyCloud, 15, 1,
         EmailAccountInfo::kOptionIdle, "imap.example.org", true},
        {"manual", PreferencesFlag::proxyEmail, 0, 1, EmailAccountInfo::kOptionIdle, "imap.example.org",
         false},
        {"cloud only", PreferencesFlag::proxyCloud, 15, 1, EmailAccountInfo::kOptionIdle, "imap.example.org",
         false},
        {"pop", PreferencesFlag::proxyEmail, 15, 2, EmailAccountInfo::kOptionIdle, "pop.example.org", false},
        {"no idle option", PreferencesFlag::proxyEmail, 15, 1, 0, "imap.example.org", false},
        {"no server", PreferencesFlag::proxyEmail, 15, 1, EmailAccountInfo::kOptionIdle, "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        idlersMade = 0;
        lastIdler = nullptr;
        settings.setFlag(PreferencesFlag::proxyEmail | PreferencesFlag::proxyCloud, 0);
        settings.setFlag(row.switches, 1);
        settings.proxyCheckMins = row.minutes;
        settings.cloudRelayServer.setKind(NetworkServer::kKindCloudRelay);
        settings.relayMailAccount.setProtocol(row.protocol);
        settings.relayMailAccount.setOptions(row.options);
        settings.relayMailAccount.setServer(row.server);
        RelayPrintServerManager relay(services());
        relay.idle();
        relay.idle();
        EXPECT_EQ(idlersMade, row.watched ? 1 : 0);
        if (row.watched) {
            ASSERT_NE(lastIdler, nullptr);
            EXPECT_EQ(lastIdler->polls, 2);
        }
    }
    EXPECT_EQ(idlersAlive, 0);
}

TEST_F(RelayPrintServerManagerTest, APassEndedAtAnUnreadableMailGoesOnWithANewPassWithinItsBound)
{
    manager().checkNow();
    ASSERT_EQ(runs.readerChains.size(), 1u);
    // Each pass ends at a mail the reader cannot read; the check goes on once that run ended.
    for (int pass = 1; pass <= RelayPrintServerManager::kMaxResumedPasses; ++pass) {
        manager().resumeMailScan();
        EXPECT_EQ(runs.readerChains.size(), static_cast<std::size_t>(pass)) << "not while the run ends";
        ASSERT_TRUE(test::stepUntilIdle(loop));
        ASSERT_EQ(runs.readerChains.size(), static_cast<std::size_t>(pass + 1));
        EXPECT_EQ(markerOf(runs.readerChains.back().get()), "mail scan");
    }
    // Past the bound the rest waits for the next check, which has the bound anew.
    manager().resumeMailScan();
    manager().resumeMailScan();
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(runs.readerChains.size(),
              static_cast<std::size_t>(RelayPrintServerManager::kMaxResumedPasses + 1));
    EXPECT_TRUE(
        logger.has("Relay mail check: too many mails could not be read; the rest waits for the next check"));
    manager().resetCheckTimer(true);
    manager().checkNow();
    const std::size_t checked = runs.readerChains.size();
    manager().resumeMailScan();
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(runs.readerChains.size(), checked + 1);

    // A relay stopped meanwhile starts nothing.
    manager().resumeMailScan();
    manager().stop();
    ASSERT_TRUE(test::stepUntilIdle(loop));
    EXPECT_EQ(runs.readerChains.size(), checked + 1);
    EXPECT_EQ(runs.alive, 0);
}

TEST_F(RelayPrintServerManagerTest, StopEndsAllRelayWorkAndTheNextCheckFallsDueAtOnce)
{
    settings.relayMailAccount.setOptions(EmailAccountInfo::kOptionIdle);
    manager().idle();
    manager().checkFinished(0); // publishes an invitation: a sender exists
    acceptLastSend();
    auto* waiting = new ProxyInvite();
    waiting->generate();
    manager().queuedInvites().append(waiting);
    ASSERT_TRUE(manager().hasActiveInvite());
    ASSERT_EQ(runs.readersMade, 1);
    ASSERT_EQ(runs.sendersMade, 1);
    ASSERT_EQ(idlersAlive, 1);
    const double holdOff = manager().holdOffTime();

    manager().stop();
    EXPECT_EQ(runs.alive, 0);
    EXPECT_EQ(idlersAlive, 0);
    EXPECT_EQ(display.refreshes, 1);
    EXPECT_DOUBLE_EQ(manager().lastCheckTime(), 0.0);
    EXPECT_DOUBLE_EQ(manager().holdOffTime(), holdOff);
    EXPECT_FALSE(manager().hasActiveInvite());
    // A queued invitation waits for the next sending.
    EXPECT_EQ(manager().queuedInvites().count(), 1);

    manager().idle();
    EXPECT_EQ(runs.readersMade, 2);
    EXPECT_EQ(runs.readerChains.size(), 2u);
    EXPECT_EQ(idlersMade, 2);
}

TEST_F(RelayPrintServerManagerTest, KeptErrorsHoldTheStatusLineUntilTheNextCheckOrSend)
{
    manager().idle();
    ASSERT_NE(runs.readerSink, nullptr);
    DataBuffer detail;
    detail.appendBytes("S: NO login refused", 19);
    runs.readerSink->showError(UString("Login refused"), UString(), detail);
    EXPECT_EQ(display.status, "Login refused");
    EXPECT_EQ(utf8Of(manager().checkErrorText()), "Login refused");
    EXPECT_TRUE(logger.has("S: NO login refused"));
    clock += 60;
    manager().idle();
    EXPECT_EQ(display.status, "Login refused");

    // The next check clears it.
    clock += 900;
    manager().idle();
    EXPECT_EQ(display.status, "Checking in 5 minute(s)");

    // A sending error holds the line until the next sending.
    manager().checkFinished(0);
    ASSERT_NE(runs.senderSink, nullptr);
    runs.senderSink->showError(UString("Relay denied"), UString(), detail);
    clock += 60;
    manager().idle();
    EXPECT_EQ(display.status, "Relay denied");
    manager().checkFinished(0); // sends the queued invitation again
    EXPECT_TRUE(manager().sendErrorText().isEmpty());
    // The status sinks pass the busy marks on.
    runs.readerSink->setBusy(true);
    runs.readerSink->showStatus(UString("Reading"));
    EXPECT_EQ(display.status, "Reading");
    EXPECT_EQ(display.busyMarks, (std::vector<bool>{true, true}));
}

TEST_F(RelayPrintServerManagerTest, AnUnusablePayloadCodecStopsTheRelays)
{
    RelayPrintServerManager::Services s = services();
    s.payloadCodec = [] { return RelayPayloadCodec("phrase", "ABC"); };
    RelayPrintServerManager relay(std::move(s));
    EXPECT_EQ(relay.payloadCodec(), nullptr);
    relay.idle();
    relay.checkNow();
    EXPECT_TRUE(runs.readerChains.empty());
    EXPECT_TRUE(
        logger.has("Relays stopped: relay payload unusable: Relay payload alphabet is no permutation of "
                   "Base64's 105"))
        << testing::PrintToString(logger.lines);
}

// --- Invitations -----------------------------------------------------------------------------

TEST_F(RelayPrintServerManagerTest, FirstCheckAfterStartReplacesTheStoredInvitations)
{
    // Read back from the settings file: no time stamp, so inactive.
    ProxyInvite* first = publish(0, false);
    ProxyInvite* second = publish(0, false);
    const UString firstId = first->codeText();
    const UString secondId = second->codeText();
    // The scan meets both printer-list mails and deletes them.
    EXPECT_FALSE(manager().noteInviteMessage(firstId));
    EXPECT_FALSE(manager().noteInviteMessage(secondId));
    manager().checkFinished(0);
    EXPECT_TRUE(logger.has("Found invite messages: 0"));
    EXPECT_EQ(published().count(), 0);
    ASSERT_EQ(manager().queuedInvites().count(), 1);
    ProxyInvite& fresh = *manager().queuedInvites().get(0);
    EXPECT_DOUBLE_EQ(fresh.created(), clock);
    EXPECT_NE(fresh.codeText(), firstId);
    EXPECT_EQ(test::texts(manager().newInviteIds()), std::vector<std::string>{utf8Of(fresh.codeText())});
    EXPECT_TRUE(logger.has("Sending messages: 1"));
    // Nothing inactive is left: no job brings the next check forward.
    EXPECT_EQ(lastSend().getNext(), nullptr);

    acceptLastSend();
    EXPECT_EQ(manager().queuedInvites().count(), 0);
    ASSERT_EQ(published().count(), 1);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(manager().findInvite(published().get(0)->codeText()), published().get(0));
}

TEST_F(RelayPrintServerManagerTest, AnInvitationIsRenewedFourHoursAfterItWasMade)
{
    const struct {
        double age;
        bool renewed;
    } rows[] = {{3 * 3600.0, false}, {4 * 3600.0, false}, {4 * 3600.0 + 1, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.age);
        published().clear();
        runs.senderChains.clear();
        RelayPrintServerManager relay(services());
        relay.checkFinished(0);
        lastSend().messageSent(0);
        ASSERT_EQ(published().count(), 1);
        ProxyInvite* kept = published().get(0);
        kept->setCreated(clock - row.age);
        // The check keeps the invitation's printer-list mail.
        EXPECT_TRUE(relay.noteInviteMessage(kept->codeText()));
        relay.checkFinished(1);
        EXPECT_EQ(relay.queuedInvites().count(), row.renewed ? 1 : 0);
        EXPECT_EQ(runs.senderChains.size(), row.renewed ? 2u : 1u);
        if (row.renewed) {
            EXPECT_FALSE(relay.isInviteActive(*kept));
            // The expired invitation's message goes at a check brought forward.
            ProtocolJob* after = lastSend().getNext();
            ASSERT_NE(after, nullptr);
            std::unique_ptr<ProtocolJob> completed = lastSend().unlinkNext();
            relay.setLastCheckTime(clock);
            test::RecordingReader engine(loop);
            ProtocolJobManagerListener listener; // the engine outlives its chain
            engine.setListener(&listener);
            engine.setCurrentJob(std::move(completed)); // starts it
            EXPECT_DOUBLE_EQ(relay.lastCheckTime(), clock - 15 * 60 + 60);
        }
    }
}

TEST_F(RelayPrintServerManagerTest, AMissedInvitationShowsTheNoticeAndIsRenewedAfterThreeMisses)
{
    const char* notice = "Sent emails don't appear to be received on the email server";
    manager().checkFinished(0);
    acceptLastSend();
    ASSERT_TRUE(manager().hasActiveInvite());
    const UString sentId = published().get(0)->codeText();

    for (int miss = 1; miss <= 2; ++miss) {
        SCOPED_TRACE(miss);
        runs.senderChains.clear();
        manager().checkErrorText().clear();
        manager().checkFinished(0);
        EXPECT_EQ(utf8Of(manager().checkErrorText()), notice);
        EXPECT_TRUE(logger.has(notice));
        EXPECT_TRUE(runs.senderChains.empty());
        EXPECT_TRUE(manager().queuedInvites().isEmpty());
        EXPECT_TRUE(manager().hasActiveInvite());
    }
    // A check that reported its own error keeps that text.
    manager().checkErrorText() = UString("Login refused");
    manager().checkFinished(0);
    EXPECT_EQ(utf8Of(manager().checkErrorText()), "Login refused");
    // The third miss deactivates the invitation; the next check deletes its message and
    // publishes a new one.
    EXPECT_FALSE(manager().hasActiveInvite());
    EXPECT_TRUE(runs.senderChains.empty());
    EXPECT_FALSE(manager().noteInviteMessage(sentId));
    manager().checkFinished(0);
    EXPECT_EQ(published().count(), 0);
    EXPECT_EQ(manager().queuedInvites().count(), 1);
    EXPECT_EQ(runs.senderChains.size(), 1u);
}

TEST_F(RelayPrintServerManagerTest, SeeingTheSentInvitationEndsTheMisses)
{
    manager().checkFinished(0);
    acceptLastSend();
    const UString id = published().get(0)->codeText();
    manager().checkFinished(1);
    manager().checkFinished(1);
    EXPECT_EQ(manager().missedChecks(), 2);
    EXPECT_TRUE(manager().noteInviteMessage(id));
    EXPECT_TRUE(manager().newInviteSeen());
    manager().checkFinished(1);
    EXPECT_EQ(manager().missedChecks(), 0);
    EXPECT_TRUE(manager().hasActiveInvite());
    // Only the latest publication's id counts as seen.
    manager().inviteSent();
    EXPECT_FALSE(manager().newInviteSeen());
    ProxyInvite* older = publish(60);
    EXPECT_TRUE(manager().noteInviteMessage(older->codeText()));
    EXPECT_FALSE(manager().newInviteSeen());
}

TEST_F(RelayPrintServerManagerTest, NoNewInvitationWhileTheSenderIsBusyOrOneIsQueued)
{
    // A busy sender stops the upkeep after the inactive invitations went.
    manager().checkFinished(0);
    acceptLastSend();
    ProxyInvite* sent = published().get(0);
    EXPECT_TRUE(manager().noteInviteMessage(sent->codeText()));
    sent->setCreated(clock - 5 * 3600.0);
    publish(0, false);
    runs.senderBusy = true;
    manager().checkFinished(1);
    EXPECT_EQ(published().count(), 1);
    EXPECT_TRUE(manager().isInviteActive(*sent)); // expiry is not reached
    EXPECT_EQ(runs.senderChains.size(), 1u);
    EXPECT_TRUE(manager().queuedInvites().isEmpty());

    // The same check with the sender free renews the expired invitation.
    runs.senderBusy = false;
    manager().checkFinished(1);
    ASSERT_EQ(manager().queuedInvites().count(), 1);
    EXPECT_EQ(runs.senderChains.size(), 2u);
    // Its sending failed: it stays queued, and the next check sends it again and makes no other.
    const UString queuedId = manager().queuedInvites().get(0)->codeText();
    manager().checkFinished(0);
    ASSERT_EQ(manager().queuedInvites().count(), 1);
    EXPECT_EQ(manager().queuedInvites().get(0)->codeText(), queuedId);
    EXPECT_EQ(runs.senderChains.size(), 3u);
    EXPECT_EQ(lastSend().queue()->count(), 1);
}

TEST_F(RelayPrintServerManagerTest, NoteInviteMessageKeepsOnlyMessagesOfActiveInvitations)
{
    ProxyInvite* active = publish(60);
    ProxyInvite* inactive = publish(0, false);
    ProxyInvite* expiredNotYetCleared = publish(5 * 3600.0);
    const struct {
        UString id;
        bool keep;
    } rows[] = {
        {active->codeText(), true},
        {inactive->codeText(), false},
        // Expiry takes effect at the end of a check, not while it scans.
        {expiredNotYetCleared->codeText(), true},
        {UString("12345"), false},
        {UString(""), false},
        // Ids compare exactly.
        {UString(" ") += active->codeText(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(utf8Of(row.id));
        EXPECT_EQ(manager().noteInviteMessage(row.id), row.keep);
        EXPECT_EQ(manager().isInviteActive(row.id), row.keep);
    }
    EXPECT_TRUE(manager().hasInvite(inactive->codeText()));
    EXPECT_TRUE(manager().hasInviteKey(inactive->randomBytesText()));
    EXPECT_FALSE(manager().hasInviteKey(UString("other")));
}

TEST_F(RelayPrintServerManagerTest, InvitationsOfferOnlyListedPrintersThatAreNeitherHiddenNorProtected)
{
    settings.getPrinterSettings(UString("Office"));
    settings.getPrinterSettings(UString("Hidden"))->setFlag(PrinterSettings::kHidden, 1);
    settings.getPrinterSettings(UString("Protected"))->setFlag(PrinterSettings::kNeedsAuthentication, 1);
    settings.getPrinterSettings(UString("Gone"));
    const struct {
        const char* printer;
        bool offered;
    } rows[] = {
        {"Office", true}, {"Unlisted settings", true}, {"Hidden", false}, {"Protected", false},
        {"Gone", false},  {"office", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.printer);
        EXPECT_EQ(manager().offersPrinter(UString(row.printer)), row.offered);
    }

    // The printer list carries exactly the offered printers, under the invitation's key text.
    manager().checkFinished(0);
    ProxyInvite& invite = *manager().queuedInvites().get(0);
    CMIMEMessage mail(sentMailText().c_str(), static_cast<std::int64_t>(sentMailText().size()));
    const RelayMailHeader head(mail.getHeader());
    EXPECT_EQ(head.classify(4242), RelayMailKind::PrinterList);
    EXPECT_EQ(head.invitationText(), invite.codeText());
    EXPECT_EQ(utf8Of(head.fieldValue("X-Pelrano-Name")), "Front Office");
    EXPECT_EQ(utf8Of(head.fieldValue("To")), "relay@example.org");
    EXPECT_EQ(test::texts(lastSend().queue()->front().recipients),
              std::vector<std::string>{"relay@example.org"});
    DataBuffer plain;
    decipherRelayPayload(plain, mail, *manager().payloadCodec());
    const std::string xml(reinterpret_cast<const char*>(plain.data()),
                          static_cast<std::size_t>(plain.length()));
    EXPECT_NE(xml.find("<type>pei</type>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<seq>" + utf8Of(invite.randomBytesText()) + "</seq>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<printers><printer>Office</printer><printer>Unlisted settings</printer></printers>"),
              std::string::npos)
        << xml;
}

TEST_F(RelayPrintServerManagerTest, AnEmptyPrinterListIsPublishedAllTheSame)
{
    printers.clear();
    manager().checkFinished(0);
    CMIMEMessage mail(sentMailText().c_str(), static_cast<std::int64_t>(sentMailText().size()));
    DataBuffer plain;
    decipherRelayPayload(plain, mail, *manager().payloadCodec());
    const std::string xml(reinterpret_cast<const char*>(plain.data()),
                          static_cast<std::size_t>(plain.length()));
    EXPECT_NE(xml.find("<printers></printers>"), std::string::npos) << xml;
}

TEST_F(RelayPrintServerManagerTest, InviteSentPublishesTheFirstQueuedInvitationOnly)
{
    // An empty queue only clears the seen mark.
    manager().inviteSent();
    EXPECT_EQ(published().count(), 0);
    EXPECT_EQ(saves, 0);

    auto* a = new ProxyInvite();
    a->generate();
    auto* b = new ProxyInvite();
    b->generate();
    manager().queuedInvites().append(a);
    manager().queuedInvites().append(b);
    manager().inviteSent();
    ASSERT_EQ(published().count(), 1);
    EXPECT_EQ(published().get(0), a);
    EXPECT_EQ(manager().queuedInvites().get(0), b);
    EXPECT_EQ(saves, 1);
}

TEST_F(RelayPrintServerManagerTest, CheckSoonBringsTheNextCheckWithinAMinute)
{
    settings.proxyCheckMins = 10;
    const struct {
        double sinceLastCheck;
        double after;
    } rows[] = {
        {120, 540},   // 2 min ago becomes 9 min ago
        {570, 570},   // 9 min 30 s ago: already sooner
        {540, 540},   // exactly 9 min: unchanged
        {1000, 1000}, // overdue: unchanged
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sinceLastCheck);
        manager().setLastCheckTime(clock - row.sinceLastCheck);
        manager().checkSoon();
        EXPECT_DOUBLE_EQ(clock - manager().lastCheckTime(), row.after);
    }
}

TEST_F(RelayPrintServerManagerTest, CloudSwitchSendsInvitationsToTheCloudRelay)
{
    // The mail relay's sender is not used for a cloud relay's invitations.
    settings.setFlag(PreferencesFlag::proxyCloud, 1);
    manager().checkFinished(0);
    EXPECT_EQ(runs.sendersMade, 0);
    EXPECT_EQ(manager().queuedInvites().count(), 1);
}

} // namespace
} // namespace pelrano
