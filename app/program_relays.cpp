#include "app/program_relays.h"

#include "app/updater/application_updater.h"
#include "core/errors/c_exception.h"
#include "core/text/code_page.h"
#include "mail/cloud/cloud_relay_actions.h"
#include "mail/cloud/pelrano_cloud_protocol.h"
#include "mail/relay/relay_cloud_scan_dir_job.h"
#include "mail/relay/relay_email_account_idler.h"
#include "mail/relay/relay_email_scan_account_job.h"
#include "mail/relay/relay_print_server_manager.h"
#include "mail/relay/relay_printed_digests.h"
#include "mail/relay/relay_scan_memory.h"
#include "printing/queue_clock.h"
#include "server/wire/protocol_constants.h"
#include "settings/admin/web_pages.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

// The file of the printed relay payloads' digests in the settings folder; empty (kept in memory
// only) when the folder cannot be worked out.
std::string relayPrintedDigestsPath(const Preferences& settings)
{
    try {
        UString path = settings.settingsFolder();
        if (path.isEmpty())
            return {};
        path += "/relay-printed-digests.txt";
        return path.toMultiByteSafe(kCodePageUTF8);
    } catch (const CException&) {
        return {};
    }
}

} // namespace

ProgramRelays::ProgramRelays(Environment environment) : m_environment(std::move(environment))
{
    ProxyPrintServerManager::Services services;
    services.loop = m_environment.loop;
    services.settings = m_environment.settings;
    services.logger = m_environment.logger;
    services.display = this;
    services.payloadCodec = [] { return RelayPayloadCodec::fromProtocolConstants(protocolConstants()); };
    Preferences* settings = m_environment.settings;
    services.openTempFile = [settings](DataFileSource& source) { settings->openTempFile(source, "tmp"); };
    services.saveSettings = m_environment.saveSettings;
    EventLoop* loop = m_environment.loop;
    Logger* logger = m_environment.logger;
    services.makeIdler = [loop, settings,
                          logger](ProxyPrintServerManager&) -> std::unique_ptr<ProtocolAccountManager> {
        if (loop == nullptr || logger == nullptr)
            return nullptr;
        return std::make_unique<ProxyEmailAccountIdler>(*loop, settings->relayMailAccount, *logger,
                                                        systemQueueClock());
    };
    services.pollIdler = [](ProtocolAccountManager& idler) {
        static_cast<ProxyEmailAccountIdler&>(idler).idle();
    };
    if (RequestServices* requests = m_environment.requests; requests != nullptr) {
        // What the passes remember of the mails (completed batches, failed passes) lasts for the
        // program's run; the digests of the printed payloads are kept beside the settings file.
        auto memory = std::make_shared<RelayScanMemory>(
            std::make_unique<RelayPrintedDigests>(relayPrintedDigestsPath(*settings)));
        services.makeMailScanJob =
            [requests, memory](ProxyPrintServerManager& manager) -> std::unique_ptr<ProtocolJob> {
            return std::make_unique<ProxyEmailScanAccountJob>(manager, *requests, memory);
        };
        services.makeCloudScanJob =
            [requests](ProxyPrintServerManager& manager) -> std::unique_ptr<ProtocolJob> {
            return std::make_unique<ProxyCloudScanDirJob>(manager, *requests);
        };
    }
    m_manager = std::make_unique<ProxyPrintServerManager>(std::move(services));

    SettingsCloudRelayActions::Hooks hooks;
    hooks.stopRelayManager = [this] { m_manager->stop(); };
    hooks.showAlert = m_environment.showAlert;
    hooks.lastUpdateCheckRequestTime = [] { return ApplicationUpdater::lastRequestTime(); };
    hooks.requestUpdateCheck = m_environment.requestUpdateCheck;
    m_cloudActions = std::make_unique<SettingsCloudRelayActions>(*settings, std::move(hooks));
    std::string helpPage;
    try {
        helpPage = readWebPages(settings->settingsFolder()).onHost(kCloudRelayHelpPath);
    } catch (const CException&) {
        // No settings folder: no help page either.
    }
    registerCloudRelayProtocol(*m_cloudActions, settings->serverLimits, UString(helpPage.c_str()));
}

ProgramRelays::~ProgramRelays()
{
    registerFileSystemProtocolMaker(NetworkServer::kKindCloudRelay, nullptr);
}

void ProgramRelays::setRemotePrintStatus(const UString& text)
{
    if (m_environment.serviceMode || text == m_statusText)
        return;
    m_statusText = text;
    if (m_environment.showStatus)
        m_environment.showStatus(m_statusText);
}

void ProgramRelays::refreshRemotePrintPane()
{
    if (!m_environment.serviceMode && m_environment.refreshPane)
        m_environment.refreshPane();
}

bool ProgramRelays::isServicePanelShown()
{
    return !m_environment.serviceMode && m_environment.servicePanelShown && m_environment.servicePanelShown();
}

} // namespace pelrano
