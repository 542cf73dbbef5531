// The main document's background services: the news feed and the updater (desktop mode), the
// firewall check, the version gate, and the idle task that drives the server, the queue and them.
#include "app/server_doc.h"

#include "app/banners/update_info_manager.h"
#include "app/clip_sharing.h"
#include "app/document_commands.h"
#include "app/firewall_check.h"
#include "app/kept_answer.h"
#include "app/news/news_text.h"
#include "app/news/twitter_manager.h"
#include "app/program_relays.h"
#include "app/queue_chore.h"
#include "app/readme_path.h"
#include "app/server_control.h"
#include "app/server_status.h"
#include "app/updater/application_updater.h"
#include "app/updater/update_dialog.h"
#include "app/version_warning.h"
#include "app/window_placement.h"
#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/threads/mev_callback.h"
#include "core/time/date_time.h"
#include "framework/dialogs/alerts.h"
#include "framework/loop/framework_hooks.h"
#include "framework/windows/c_application.h"
#include "framework/windows/shell_helpers.h"
#include "mail/relay/relay_print_server_manager.h"
#include "platform/firewall_probe.h"
#include "printing/printer_manager.h"
#include "server/clips/clip_manager.h"
#include "server/files/file_manager.h"
#include "server/requests/version_gate.h"
#include "settings/admin/server_limits.h"
#include "settings/admin/versions_host.h"
#include "settings/admin/web_pages.h"
#include "settings/preferences.h"
#include "startup/service_control.h"
#include "startup/startup_values.h"
#include "startup/tray_icon.h"

namespace pelrano {

void ServerDoc::buildBackgroundServices()
{
    Preferences& settings = *m_preferences;
    EventLoop& loop = CApplication::instance()->GetEventLoop();
    TwitterManager::Environment news;
    news.loop = &loop;
    if (!m_webHost.isEmpty()) {
        news.feedURL = UString("https://");
        news.feedURL += m_webHost;
        news.feedURL += TwitterManager::kFeedPath;
    }
    news.now = [] { return nowAbsoluteTime(); };
    news.newsHidden = [&settings] { return settings.testFlag(PreferencesFlag::showTwitterNews) != 0; };
    news.logger = &getLogger();
    news.maxBytes = settings.serverLimits.newsBytes;
    m_news = std::make_unique<TwitterManager>(std::move(news));
    // Without the maker's web host no news ever come: the panel says so instead of loading.
    if (m_webHost.isEmpty() && !isServiceMode() && m_statusPage)
        m_statusPage->showNoNewsHost();

    ApplicationUpdater::Environment update;
    update.loop = &loop;
    try {
        update.host = readVersionsHost(settings.settingsFolder());
        std::string keyPath = utf8Of(settings.settingsFolder());
        if (!keyPath.empty() && keyPath.back() != '/')
            keyPath += '/';
        update.keyPath = keyPath + ApplicationUpdater::kKeyFileName;
        update.updatesFolder = utf8Of(settings.programFolders().getUpdatesDirectory());
    } catch (const CException& e) {
        getLogger().logException("Updater setup", e);
    }
    update.now = [] { return nowAbsoluteTime(); };
    update.logger = &getLogger();
    update.testFlag = [&settings](std::uint32_t flag) { return settings.testFlag(flag) != 0; };
    update.lastCheckTime = [&settings] { return settings.lastUpdateCheckTime; };
    update.setLastCheckTime = [&settings](double time) { settings.lastUpdateCheckTime = time; };
    update.maxListBytes = settings.serverLimits.updateListBytes;
    update.maxPackageBytes = settings.serverLimits.updatePackageBytes;
    update.appendMessage = [this](const UString& text) { appendMessage(text); };
    update.showDownloadingUpdates = [this](bool visible) { showDownloadingUpdates(visible); };
    update.offerRelease = [this](const UString& summary) {
        CApplication* application = CApplication::instance();
        if (application == nullptr || !m_updater)
            return;
        ApplicationUpdater& updater = *m_updater;
        UpdateDialogPC::Actions actions;
        actions.showMainWindow = [this] { showWindow(); };
        actions.openUpdatePage = [&updater] { updater.openUpdatePage(); };
        actions.downloadAndInstall = [&updater] { updater.startInstallerDownload(); };
        application->AddOwnedIdleChore(std::make_unique<CUpdateAlert>(
            summary, [application](CChore* chore) { return application->TakeIdleChore(chore); },
            std::move(actions)));
    };
    update.confirm = [](const UString& message, const UString& confirmTitle) {
        return alertWithCheckBox(message.wideChars(), confirmTitle.wideChars(), nullptr, nullptr, {}, 0);
    };
    update.openPage = [](const std::string& address) { return shellOpen(address); };
    update.openFile = [](const std::string& path) { return shellOpenFile(path); };
    // The quit closes this document and its idle task: it runs from the loop, after the idle pass
    // that asked for it has returned.
    update.quit = [&loop] {
        loop.post([] {
            if (CApplication* application = CApplication::instance())
                application->ExecuteCommand(TrayIcon::kQuitCommand);
        });
    };
    m_updater = std::make_unique<ApplicationUpdater>(std::move(update));
}

void ServerDoc::makeFirewallCheck()
{
    Preferences& settings = *m_preferences;
    FirewallCheck::Environment check;
    check.probeStatus = [](std::uint16_t port, FirewallStatus& status) {
        return getFirewallStatus(startupValues().programPath, port, status);
    };
    check.probeProducts = [](std::string& firewall, std::string& antivirus) {
        return getSecurityProducts(firewall, antivirus);
    };
    check.serverPort = [&settings] { return settings.serverPort; };
    check.lastAppContact = [&settings] { return settings.lastKnownAppHelloTime; };
    check.now = [&settings] { return settings.now(); };
    check.logLine = [](const UString& line) { logCoreLine(line); };
    check.showWarning = [this](const UString& warning) { showFirewallWarning(warning); };
    check.setHelpLink = [this](const std::string& link) {
        if (m_commands)
            m_commands->setHelpLink(link);
    };
    if (m_commands)
        check.helpPage = m_commands->firewallHelpPage();
    check.readmePath = installedReadmePath(startupValues());
    check.serviceMode = startupValues().serviceMode;
    m_firewallCheck = std::make_unique<FirewallCheck>(std::move(check));
}

std::unique_ptr<Versions> ServerDoc::makeVersionGate(Preferences& settings)
{
    Versions::Inputs inputs{[&settings] { return settings.clientAppVersionList; },
                            [&settings] { return settings.flags; },
                            [&settings] { return settings.daysSinceInstall(); },
                            [&settings](const UString& text) { settings.clientAppVersionList = text; }};
    Versions::Download download;
    download.loop = &CApplication::instance()->GetEventLoop();
    download.logVerbose = [](const char* line) { logCoreVerbose(line); };
    try {
        download.host = readVersionsHost(settings.settingsFolder());
        download.webHost = readWebPages(settings.settingsFolder()).host;
    } catch (const CException&) {
        // No settings folder: no download or web host either.
    }
    auto starter = [this](const UString& link, bool ownApp) {
        CApplication* application = CApplication::instance();
        if (application == nullptr || !m_versions)
            return;
        Versions& gate = *m_versions;
        VersionWarningInfo::Actions actions;
        actions.takeChore = [application](CChore* chore) { return application->TakeIdleChore(chore); };
        actions.showMainWindow = [this] { showWindow(); };
        actions.confirm = [](const UString& message) {
            return alertWithCheckBox(message.wideChars(), nullptr, nullptr, nullptr, {}, 0);
        };
        actions.open = [](const UString& page) { shellOpen(utf8Of(page)); };
        actions.closed = [&gate] { gate.warningClosed(); };
        application->AddOwnedIdleChore(
            std::make_unique<VersionWarningInfo>(link, ownApp, std::move(actions)));
    };
    return std::make_unique<Versions>(std::move(inputs), std::move(starter), std::move(download));
}

void ServerDoc::registerIdleTask()
{
    QueueChore::Hooks hooks;
    hooks.monotonicMillis = [] { return nowMillis(); };
    hooks.logger = &getLogger();
    hooks.logLine = [](const UString& line) { logCoreLine(line); };
    hooks.logVerbose = [](const UString& line) { logCoreVerbose(line); };
    hooks.serviceMode = startupValues().serviceMode;
    hooks.hasService =
        keptAnswer([] { return serviceControl().HasService(true); }, nowMillis, kServiceAnswerKeptMillis);
    Preferences& settings = *m_preferences;
    hooks.saveSettings = [&settings] {
        if (!settings.save())
            logCoreLine("Couldn't save preferences file");
    };
    hooks.serverPort = [&settings] { return settings.serverPort; };
    hooks.reloadSettingsIfChanged = [&settings] { settings.reloadIfChanged(); };
    if (m_serverControl) {
        ServerControl& control = *m_serverControl;
        // Only the service starts its server from the idle task; it keeps trying until it listens.
        hooks.startServer = [&control] { control.startServerUntilListening(); };
        hooks.stopServer = [&control] { control.stopServer(); };
        hooks.refreshServer = [&control] { control.refreshServer(); };
    }
    if (m_printerManager) {
        PrinterManager& manager = *m_printerManager;
        hooks.processQueue = [&manager] { manager.step().processQueue(); };
    }
    if (m_fileManager) {
        FileManager& files = *m_fileManager;
        hooks.fileChores = [&files] { files.runModDateChores(); };
    }
    if (m_relays) {
        ProxyPrintServerManager& relays = m_relays->manager();
        PrinterManager& printers = *m_printerManager;
        // Relayed jobs are answered from the printer list: they wait until it is there.
        hooks.relayIdle = [&relays, &printers] {
            if (!printers.printerList().printersLoading())
                relays.idle();
        };
    }
    if (m_versions) {
        Versions& gate = *m_versions;
        hooks.checkVersions = [&gate] { gate.checkVersions(); };
    }
    ServerStatus& status = *m_serverStatus;
    hooks.refreshServerStatus = [&status] { status.refreshServerStatus(); };
    if (m_clips && !hooks.serviceMode) {
        ClipManager& clips = *m_clips->manager;
        hooks.clipIdle = [&clips] { clips.idle(); };
    }
    hooks.runPendingCallbacks = [](std::int64_t passStart) { runPendingCallbacks(passStart); };
    if (m_updateInfoManager) {
        UpdateInfoManager& banners = *m_updateInfoManager;
        hooks.bannerIdle = [&banners] { banners.idle(); };
    }
    if (m_news) {
        hooks.newsIdle = [this] {
            m_news->idle();
            UString text;
            if (m_news->nextMessage(text))
                showNewsItem(text);
        };
    }
    if (m_updater) {
        ApplicationUpdater& updater = *m_updater;
        hooks.updaterIdle = [&updater] { updater.idle(); };
    }
    if (m_placement) {
        WindowPlacement& placement = *m_placement;
        hooks.windowPlaced = [&placement] { return placement.placed(); };
        hooks.placeWindow = [&placement] { placement.run(); };
    }
    m_queueChore = std::make_unique<QueueChore>(std::move(hooks));
    if (CApplication* application = CApplication::instance())
        application->AddIdleChore(m_queueChore.get());
}

} // namespace pelrano
