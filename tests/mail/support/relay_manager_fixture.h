#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_file_source.h"
#include "core/support/text_helpers.h"
#include "core/system/logger.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "mail/accounts/email_account_reader.h"
#include "mail/accounts/email_account_sender.h"
#include "mail/relay/relay_print_server_manager.h"
#include "mail/relay/remote_print_display.h"
#include "mail/smtp/email_sender_job.h"
#include "net/accounts/file_system_accessor.h"
#include "platform/event_loop.h"
#include "server/wire/protocol_constants.h"
#include "settings/preferences.h"

namespace pelrano::test {

// The relay manager with fakes for its mail sessions, cloud folder, jobs and watcher: the test
// steps `clock` and reads what the fakes were handed (`runs`), shown (`display`) and logged.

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

inline std::string markerOf(ProtocolJob* job)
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

    ProxyPrintServerManager& manager()
    {
        if (!m_manager)
            m_manager = std::make_unique<ProxyPrintServerManager>(services());
        return *m_manager;
    }

    ProxyPrintServerManager::Services services()
    {
        ProxyPrintServerManager::Services s;
        s.loop = &loop;
        s.settings = &settings;
        s.logger = &logger;
        s.display = &display;
        s.payloadCodec = [] {
            return RelayPayloadCodec::fromProtocolConstants(ProtocolConstants::builtIn());
        };
        s.openTempFile = [](DataFileSource&) {};
        s.saveSettings = [this] { ++saves; };
        s.makeReader = [this](EmailAccountInfo& account, ProxyPrintServerManager::StatusSinkPtr sink) {
            ++runs.readersMade;
            return std::make_unique<RelayTestReader>(loop, account, std::move(sink), runs);
        };
        s.makeSender = [this](SMTPAccount& account, ProxyPrintServerManager::StatusSinkPtr sink) {
            ++runs.sendersMade;
            return std::make_unique<RelayTestSender>(loop, account, std::move(sink), runs);
        };
        s.makeCloudAccessor = [this](NetworkServer& server, ProxyPrintServerManager::StatusSinkPtr sink) {
            ++runs.accessorsMade;
            return std::make_unique<RelayTestAccessor>(loop, server, std::move(sink), runs);
        };
        s.makeMailScanJob = [this](ProxyPrintServerManager&) -> std::unique_ptr<ProtocolJob> {
            if (scanJobFails)
                throwAppException(AppException(kErrUnexpected, "no scan", "test"));
            return std::make_unique<RelayMarkerJob>("mail scan");
        };
        s.makeCloudScanJob = [](ProxyPrintServerManager&) -> std::unique_ptr<ProtocolJob> {
            return std::make_unique<RelayMarkerJob>("cloud scan");
        };
        s.makeCloudFolderJob = [](const UString& path, bool checkFirst) -> std::unique_ptr<ProtocolJob> {
            return std::make_unique<RelayMarkerJob>("folder " + utf8Of(path) +
                                                    (checkFirst ? " ask" : " make"));
        };
        s.makeIdler = [this](ProxyPrintServerManager&) {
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

    double clock = 800000000.0;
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
    std::unique_ptr<ProxyPrintServerManager> m_manager;
};

} // namespace pelrano::test
