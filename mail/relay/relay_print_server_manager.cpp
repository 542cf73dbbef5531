#include "mail/relay/relay_print_server_manager.h"

#include <utility>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/system/logger.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "mail/accounts/email_account_reader.h"
#include "mail/accounts/email_account_sender.h"
#include "mail/mime/mime_message.h"
#include "mail/relay/relay_invite_envelope.h"
#include "mail/relay/relay_mail.h"
#include "mail/relay/remote_print_display.h"
#include "mail/smtp/email_sender_job.h"
#include "net/accounts/file_system_accessor.h"
#include "net/protocol/file_system_jobs.h"
#include "platform/event_loop.h"
#include "server/requests/request_manager.h"
#include "settings/format_attributes.h"
#include "settings/helper_app.h"
#include "settings/preferences.h"
#include "settings/printer_settings.h"

namespace pelrano {

namespace {

// Routes an account manager's status to the remote-printing line and keeps its errors in one of
// the manager's error texts (fixed when the sink is made). The detail log goes to the program
// log.
class ProxyPrintServerManagerStatusUISettings : public ProtocolAccountManagerStatusUI {
public:
    ProxyPrintServerManagerStatusUISettings(RemotePrintDisplay* display, Logger* logger, UString& errorText)
        : m_display(display), m_logger(logger), m_errorText(errorText)
    {
    }

    void setBusy(bool busy) override
    {
        if (m_display != nullptr)
            m_display->setRemotePrintBusy(busy);
    }
    void showStatus(const UString& text) override
    {
        if (m_display != nullptr) {
            m_display->setRemotePrintStatus(text);
            m_display->setRemotePrintBusy(true);
        }
    }
    void showError(const UString& text, const UString& /*detail*/, DataBuffer& log) override
    {
        if (m_display != nullptr)
            m_display->setRemotePrintStatus(text);
        m_errorText = text;
        if (m_logger != nullptr)
            m_logger->log(log);
    }

private:
    RemotePrintDisplay* m_display;
    Logger* m_logger;
    UString& m_errorText;
};

// The invitation mails of one SMTP session: each mail the server accepted publishes its
// invitation.
class InviteSenderJob : public EmailSenderJob {
public:
    InviteSenderJob(ProxyPrintServerManager& manager, SendMessageInfo::TempFileOpening openTempFile)
        : EmailSenderJob(UString(), std::move(openTempFile)), m_manager(&manager, manager.lifeWatch())
    {
    }

    void messageSent(std::int32_t unused) override
    {
        if (ProxyPrintServerManager* relay = m_manager.get())
            relay->inviteSent();
        EmailSenderJob::messageSent(unused);
    }

private:
    WatchedPointer<ProxyPrintServerManager> m_manager;
};

// The last job of an invitation chain that published while inactive invitations were left:
// brings the next check forward, so their messages go soon.
class SendCompletedJob : public ProtocolJob {
public:
    explicit SendCompletedJob(ProxyPrintServerManager& manager) : m_manager(&manager, manager.lifeWatch()) {}

    void start(ProtocolJobManager& manager) override
    {
        ProtocolJob::start(manager);
        if (ProxyPrintServerManager* relay = m_manager.get())
            relay->checkSoon();
        complete();
    }

private:
    WatchedPointer<ProxyPrintServerManager> m_manager;
};

UString translated(const char* key)
{
    return AppLanguage::lookup(key);
}

} // namespace

ProxyPrintServerManager::ProxyPrintServerManager(Services services)
    : m_services(std::move(services)), m_queuedInvites(true, List<ProxyInvite>::kDefaultGrowthStep)
{
    if (m_services.payloadCodec) {
        try {
            m_codec.emplace(m_services.payloadCodec());
        } catch (const AppException& e) {
            if (m_services.logger != nullptr)
                m_services.logger->logException("Relays stopped: relay payload unusable", e);
        }
    }
}

ProxyPrintServerManager::~ProxyPrintServerManager()
{
    m_life.end();
    m_idler.reset();
    m_reader.reset();
    m_sender.reset();
    m_cloudAccessor.reset();
}

double ProxyPrintServerManager::now() const
{
    return m_services.settings->now();
}

List<ProxyInvite>& ProxyPrintServerManager::invites()
{
    return settings().relayInvites.invitations();
}

void ProxyPrintServerManager::log(const UString& text)
{
    if (m_services.logger != nullptr)
        m_services.logger->log(text);
    else
        logCoreLine(text);
}

void ProxyPrintServerManager::logOnce(bool& logged, const char* line)
{
    if (logged)
        return;
    logged = true;
    log(UString(line));
}

bool ProxyPrintServerManager::isBusy(ProtocolAccountManager* manager) const
{
    return manager != nullptr && manager->hasJobManager();
}

bool ProxyPrintServerManager::anyBusy() const
{
    return isBusy(m_reader.get()) || isBusy(m_sender.get()) || isBusy(m_cloudAccessor.get());
}

ProxyPrintServerManager::StatusSinkPtr ProxyPrintServerManager::makeStatusSink(UString& errorText)
{
    return std::make_unique<ProxyPrintServerManagerStatusUISettings>(m_services.display, m_services.logger,
                                                                     errorText);
}

// --- Check cycle ---------------------------------------------------------------------------------

void ProxyPrintServerManager::idle()
{
    if (m_services.display != nullptr && m_services.display->isServicePanelShown()) {
        showStatus(translated("RUNNNG_AS_SERVICE"));
        return;
    }
    Preferences& prefs = settings();
    if (prefs.testFlag(PreferencesFlag::proxyEmail | PreferencesFlag::proxyCloud) == 0)
        return;
    if (!m_codec) {
        logOnce(m_noCodecLogged, "Relays stopped: no relay payload codec");
        return;
    }
    if (prefs.proxyCheckMins <= 0) {
        if (!anyBusy())
            showStatus(translated("EMAIL_PROXY_MANUAL_CHECK_STATUS"));
        return;
    }
    const double interval = prefs.proxyCheckMins * 60.0;
    if (interval < now() - m_lastCheckTime)
        checkNow();
    if (!anyBusy()) {
        auto minutes = static_cast<std::int64_t>((interval + m_lastCheckTime - now()) / 60.0);
        if (minutes < 1)
            minutes = 1;
        UString text = translated("EMAIL_PROXY_AUTO_CHECK_STATUS");
        text.replaceAll("^0", UString(std::to_string(minutes).c_str()), false);
        showStatus(text);
    }
    runIdler();
}

void ProxyPrintServerManager::runIdler()
{
    Preferences& prefs = settings();
    if (prefs.testFlag(PreferencesFlag::proxyEmail) == 0)
        return;
    const EmailAccountInfo& account = prefs.relayMailAccount;
    if (account.getServer().isEmpty() || account.getProtocol() != EmailAccountInfo::kProtocolIMAP ||
        (account.getOptions() & EmailAccountInfo::kOptionIdle) == 0)
        return;
    if (!m_idler) {
        if (!m_services.makeIdler) {
            logOnce(m_noIdlerLogged, "No idler in this program");
            return;
        }
        log(UString("Starting idler"));
        m_idler = m_services.makeIdler(*this);
        if (!m_idler)
            return;
    }
    if (m_services.pollIdler)
        m_services.pollIdler(*m_idler);
}

void ProxyPrintServerManager::checkNow()
{
    if (isBusy(m_reader.get()) && isBusy(m_cloudAccessor.get()))
        return;
    if (!(now() - m_holdOffTime > kHoldOffSeconds))
        return;
    if (!m_codec) {
        logOnce(m_noCodecLogged, "Relays stopped: no relay payload codec");
        return;
    }
    Preferences& prefs = settings();
    m_lastCheckTime = now() + (kStartedCheckMinutes - prefs.proxyCheckMins) * 60.0;
    m_resumedPasses = 0;
    if (prefs.testFlag(PreferencesFlag::proxyCloud) != 0)
        checkCloudRelay();
    else
        checkMailRelay();
}

void ProxyPrintServerManager::checkMailRelay()
{
    if (isBusy(m_reader.get()))
        return;
    Preferences& prefs = settings();
    EmailAccountInfo& account = prefs.relayMailAccount;
    if (prefs.testFlag(PreferencesFlag::proxyEmail) == 0 || account.getServer().isEmpty())
        return;
    if (!m_services.makeMailScanJob) {
        logOnce(m_noScanJobLogged, "No relay scan job in this program");
        return;
    }
    try {
        UString line("Checking Email Proxy ");
        line += account.getServer();
        log(line);
        if (!m_reader) {
            StatusSinkPtr sink = makeStatusSink(m_checkErrorText);
            m_reader = m_services.makeReader
                           ? m_services.makeReader(account, std::move(sink))
                           : std::make_unique<EmailAccountReader>(*m_services.loop, account, std::move(sink));
            m_reader->setReplyLimit(settings().serverLimits.mailReplyBytes);
        }
        UString description;
        log(account.describe(description, false));
        m_checkErrorText.clear();
        std::unique_ptr<ProtocolJob> job = m_services.makeMailScanJob(*this);
        if (job)
            m_reader->runJob(std::move(job));
    } catch (const AppException& e) {
        if (m_services.logger != nullptr)
            m_services.logger->logException("Error creating email job", e);
    }
}

void ProxyPrintServerManager::resumeMailScan()
{
    if (m_services.loop == nullptr || !m_reader)
        return;
    if (m_resumedPasses >= kMaxResumedPasses) {
        if (m_resumedPasses++ == kMaxResumedPasses)
            log("Relay mail check: too many mails could not be read; the rest waits for the next check");
        return;
    }
    ++m_resumedPasses;
    // The reader's run is still ending: the new pass starts from the loop.
    m_services.loop->post([this, life = lifeWatch()] {
        // stop() deletes the reader: a stopped relay starts nothing.
        if (life.ended() || !m_reader)
            return;
        log("Relay mail check goes on with a new pass");
        checkMailRelay();
    });
}

FileSystemAccessor* ProxyPrintServerManager::ensureCloudAccessor(UString& errorText)
{
    if (!m_cloudAccessor) {
        NetworkServer& server = settings().cloudRelayServer;
        StatusSinkPtr sink = makeStatusSink(errorText);
        m_cloudAccessor =
            m_services.makeCloudAccessor
                ? m_services.makeCloudAccessor(server, std::move(sink))
                : std::make_unique<FileSystemAccessor>(*m_services.loop, server, std::move(sink));
        m_cloudAccessor->setListingLimit(settings().serverLimits.folderListingBytes);
        m_cloudAccessor->setDownloadLimit(settings().serverLimits.fileDownloadBytes);
    }
    return m_cloudAccessor.get();
}

void ProxyPrintServerManager::checkCloudRelay()
{
    NetworkServer& server = settings().cloudRelayServer;
    const std::uint8_t kind = server.getKind();
    if (kind != NetworkServer::kKindCloudRelay && kind != NetworkServer::kKindWebDAV)
        return;
    if (!m_services.makeCloudScanJob) {
        logOnce(m_noScanJobLogged, "No relay scan job in this program");
        return;
    }
    try {
        UString line("Checking Cloud Proxy ");
        line += server.getAddress();
        log(line);
        FileSystemAccessor* accessor = ensureCloudAccessor(m_checkErrorText);
        if (accessor == nullptr)
            return;
        UString description;
        log(server.describe(description));
        m_checkErrorText.clear();
        std::unique_ptr<ProtocolJob> scan = m_services.makeCloudScanJob(*this);
        UString folder("/");
        folder += kCloudFolderName;
        const bool checkFirst = kind == NetworkServer::kKindWebDAV;
        std::unique_ptr<ProtocolJob> chain = m_services.makeCloudFolderJob
                                                 ? m_services.makeCloudFolderJob(folder, checkFirst)
                                                 : std::make_unique<CreateDirectoryJob>(folder, checkFirst);
        if (scan)
            chain->appendJob(std::move(scan), false);
        accessor->runJob(std::move(chain));
    } catch (const AppException& e) {
        if (m_services.logger != nullptr)
            m_services.logger->logException("Error creating WebDAV job", e);
    }
}

void ProxyPrintServerManager::showStatus(const UString& text)
{
    if (!m_checkErrorText.isEmpty())
        m_statusText = m_checkErrorText;
    else if (!m_sendErrorText.isEmpty())
        m_statusText = m_sendErrorText;
    else
        m_statusText = text;
    if (m_services.display != nullptr)
        m_services.display->setRemotePrintStatus(m_statusText);
}

void ProxyPrintServerManager::stop()
{
    deactivateInvites();
    m_idler.reset();
    m_reader.reset();
    m_sender.reset();
    m_cloudAccessor.reset();
    m_lastCheckTime = 0;
    if (m_services.display != nullptr)
        m_services.display->refreshRemotePrintPane();
}

void ProxyPrintServerManager::resetCheckTimer(bool now)
{
    m_holdOffTime = now ? 0.0 : this->now();
}

// --- Invitations ---------------------------------------------------------------------------------

ProxyInvite* ProxyPrintServerManager::findInvite(const UString& idText)
{
    List<ProxyInvite>& list = invites();
    for (std::int32_t i = 0; i < list.count(); ++i) {
        ProxyInvite* invite = list.get(i);
        if (invite->codeText() == idText)
            return invite;
    }
    return nullptr;
}

bool ProxyPrintServerManager::hasInvite(const UString& idText)
{
    return findInvite(idText) != nullptr;
}

bool ProxyPrintServerManager::hasInviteKey(const UString& keyText)
{
    List<ProxyInvite>& list = invites();
    for (std::int32_t i = 0; i < list.count(); ++i) {
        if (list.get(i)->randomBytesText() == keyText)
            return true;
    }
    return false;
}

bool ProxyPrintServerManager::expireInvites()
{
    bool changed = false;
    const double time = now();
    List<ProxyInvite>& list = invites();
    for (std::int32_t i = 0; i < list.count(); ++i) {
        ProxyInvite* invite = list.get(i);
        if (invite->isExpiredAt(time)) {
            invite->setCreated(0.0);
            changed = true;
        }
    }
    return changed;
}

void ProxyPrintServerManager::deactivateInvites()
{
    List<ProxyInvite>& list = invites();
    for (std::int32_t i = 0; i < list.count(); ++i)
        list.get(i)->setCreated(0.0);
}

void ProxyPrintServerManager::removeInactiveInvites()
{
    List<ProxyInvite>& list = invites();
    for (std::int32_t i = list.count() - 1; i >= 0; --i) {
        if (!isInviteActive(*list.get(i)))
            list.deleteAt(i);
    }
}

bool ProxyPrintServerManager::hasActiveInvite() const
{
    const List<ProxyInvite>& list = m_services.settings->relayInvites.invitations();
    for (std::int32_t i = 0; i < list.count(); ++i) {
        if (isInviteActive(*list.get(i)))
            return true;
    }
    return false;
}

bool ProxyPrintServerManager::hasInactiveInvite() const
{
    const List<ProxyInvite>& list = m_services.settings->relayInvites.invitations();
    for (std::int32_t i = 0; i < list.count(); ++i) {
        if (!isInviteActive(*list.get(i)))
            return true;
    }
    return false;
}

bool ProxyPrintServerManager::isInviteActive(const UString& idText)
{
    ProxyInvite* invite = findInvite(idText);
    return invite != nullptr && isInviteActive(*invite);
}

bool ProxyPrintServerManager::noteInviteMessage(const UString& idText)
{
    if (m_newInviteSeen == 0 && m_newInviteIds.indexOf(idText) >= 0)
        m_newInviteSeen = 1;
    return isInviteActive(idText);
}

namespace {

bool printerSettingsOffer(const Preferences& prefs, const UString& printerName)
{
    const PrinterSettings* printerSettings = prefs.findPrinterSettings(printerName);
    return printerSettings == nullptr ||
           (printerSettings->flags() & (PrinterSettings::kHidden | PrinterSettings::kNeedsAuthentication)) ==
               0;
}

std::vector<PrinterFacts> listedPrinters(const Preferences& prefs)
{
    std::vector<PrinterFacts> printers;
    if (prefs.context().printerFacts)
        prefs.context().printerFacts(printers);
    return printers;
}

} // namespace

bool ProxyPrintServerManager::offersPrinter(const UString& printerName)
{
    const Preferences& prefs = settings();
    for (const PrinterFacts& printer : listedPrinters(prefs)) {
        if (printer.name == printerName)
            return printerSettingsOffer(prefs, printerName);
    }
    return false;
}

void ProxyPrintServerManager::checkFinished(std::int32_t found)
{
    UString line("Found invite messages: ");
    line += found;
    log(line);
    m_lastCheckTime = now();
    removeInactiveInvites();
    if (m_newInviteSeen == 0 && hasActiveInvite()) {
        // The invitation sent last has not come back from the relay.
        const UString notice = translated("EMAIL_PROXY_MESSAGES_NOT_RECEIVED");
        if (m_checkErrorText.isEmpty())
            m_checkErrorText = notice;
        log(notice);
        if (++m_missedChecks >= kMissedChecksBeforeRenewal) {
            // The relay seems to lose the invitation: publish a new one at the next check.
            log(UString("Invitation not received in three checks: renewing it"));
            deactivateInvites();
            m_missedChecks = 0;
        }
        return;
    }
    m_missedChecks = 0;
    if (isBusy(m_sender.get()))
        return;
    m_newInviteIds.clear();
    const bool expired = expireInvites();
    if ((expired || found == 0) && m_queuedInvites.isEmpty()) {
        auto invite = std::make_unique<ProxyInvite>();
        do {
            invite->generate();
            invite->setCreated(now());
        } while (hasInvite(invite->codeText()) || hasInviteKey(invite->randomBytesText()));
        m_newInviteIds.append(invite->codeText());
        m_queuedInvites.appendOwned(std::move(invite));
    }
    if (settings().testFlag(PreferencesFlag::proxyCloud) != 0)
        sendCloudInvites();
    else
        sendMailInvites();
}

void ProxyPrintServerManager::inviteSent()
{
    if (!m_queuedInvites.isEmpty()) {
        invites().append(m_queuedInvites.removeAt(0));
        if (m_services.saveSettings)
            m_services.saveSettings();
    }
    m_newInviteSeen = 0;
}

void ProxyPrintServerManager::checkSoon()
{
    const double soon = now() - settings().proxyCheckMins * 60.0 + 60.0;
    if (soon < m_lastCheckTime)
        m_lastCheckTime = soon;
}

std::unique_ptr<ProtocolJob> ProxyPrintServerManager::makeSendCompletedJob()
{
    return std::make_unique<SendCompletedJob>(*this);
}

void ProxyPrintServerManager::buildPrinterListData(DataBuffer& out, ProxyInvite& invite)
{
    if (!m_codec)
        throwAppException(
            AppException(kErrUnexpected, "Relay payload codec missing", "buildPrinterListData"));
    Preferences& prefs = settings();
    ProxyInviteEnvelope envelope;
    RequestManager::fillHelloResponse(envelope, invite.randomBytesText(), true, prefs);
    for (const PrinterFacts& printer : listedPrinters(prefs)) {
        if (printerSettingsOffer(prefs, printer.name))
            envelope.addPrinter(printer.name);
    }
    for (std::int32_t i = 0; i < prefs.helperApps.count(); ++i)
        envelope.addExtraType(prefs.helperApps.get(i)->fileType());
    writeInvitePayload(out, envelope, *m_codec, m_services.openTempFile);
}

void ProxyPrintServerManager::addInviteMessage(EmailSenderJob& job, ProxyInvite& invite)
{
    Preferences& prefs = settings();
    const UString& address = prefs.relayMailAccount.getOutgoing().getFromAddress();
    StringList recipients;
    recipients.append(address);
    const UString serverName = prefs.getServerName();
    DataBuffer payload;
    buildPrinterListData(payload, invite);
    CMIMEMessage message;
    buildPrinterListMail(message, address, prefs.relaySenderNumber, invite.code(), serverName, payload);
    job.addMessage(recipients, &message);
}

void ProxyPrintServerManager::sendMailInvites()
{
    if (m_queuedInvites.isEmpty())
        return;
    Preferences& prefs = settings();
    try {
        if (!m_sender) {
            StatusSinkPtr sink = makeStatusSink(m_sendErrorText);
            SMTPAccount& outgoing = prefs.relayMailAccount.getOutgoing();
            m_sender =
                m_services.makeSender
                    ? m_services.makeSender(outgoing, std::move(sink))
                    : std::make_unique<EmailAccountSender>(*m_services.loop, outgoing, std::move(sink));
        }
        UString line("Sending messages: ");
        line += m_queuedInvites.count();
        log(line);
        auto job = std::make_unique<InviteSenderJob>(*this, m_services.openTempFile);
        for (std::int32_t i = 0; i < m_queuedInvites.count(); ++i)
            addInviteMessage(*job, *m_queuedInvites.get(i));
        if (hasInactiveInvite())
            job->appendJob(makeSendCompletedJob(), false);
        m_sendErrorText.clear();
        m_sender->runJob(std::move(job));
    } catch (const AppException& e) {
        // The invitations stay queued and go with the next check's sending.
        if (m_services.logger != nullptr)
            m_services.logger->logException("Error creating invitation mail", e);
    }
}

} // namespace pelrano
