// The main document's window: building it and its pages' displays, showing it and its pages,
// the settings it follows, what it shows for the rest of the program (messages, news, banner,
// start-up strip, relay status), the files for the transfer page and the commands it sends.
#include "app/server_doc.h"

#include <QSystemTrayIcon>
#include <QWidget>

#include "app/banners/update_info_manager.h"
#include "app/clip_send/clip_panel.h"
#include "app/clip_send/transfer_page.h"
#include "app/clip_sharing.h"
#include "app/document_commands.h"
#include "app/firewall_check.h"
#include "app/news/news_text.h"
#include "app/prefs/preferences_dialog.h"
#include "app/program_relays.h"
#include "app/remote_print/remote_print_page.h"
#include "app/rounded_panel.h"
#include "app/server_control.h"
#include "app/server_status.h"
#include "app/updater/application_updater.h"
#include "app/window_placement.h"
#include "core/text/app_hooks.h"
#include "core/time/date_time.h"
#include "framework/controls/c_3d_button.h"
#include "framework/dialogs/alerts.h"
#include "framework/loop/framework_hooks.h"
#include "framework/views/c_panorama.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/c_window.h"
#include "framework/windows/mouse_activity.h"
#include "framework/windows/shell_helpers.h"
#include "framework/windows/window_canvas.h"
#include "framework/windows/window_manager.h"
#include "mail/cloud/pelrano_cloud_protocol.h"
#include "mail/relay/relay_print_server_manager.h"
#include "net/sockets/dnssd_binding.h"
#include "server/client/recipient_server.h"
#include "server/clips/clip_clipboard.h"
#include "server/clips/clip_manager.h"
#include "settings/preferences.h"
#include "startup/startup_values.h"
#include "startup/tray_icon.h"

namespace pelrano {

void ServerDoc::BuildWindow()
{
    CDesktop* desktop = CDesktop::instance();
    if (desktop == nullptr)
        return;
    m_windowTemplate = std::make_unique<ServerWindTempl>(*this);
    CWindow* window = m_windowTemplate->CreateDocumentWindow();
    SetWindow(window);
    SetMainPane(m_windowTemplate->contentPane());
    makeStatusPage();
    window->Select();
}

void ServerDoc::makeStatusPage()
{
    const StatusPagePanes& panes = m_windowTemplate->statusPanes();
    if (startupValues().serviceMode) {
        // Nobody works with the window of the service: the relay panel and its status stay hidden.
        RemotePrintPage hidden(m_windowTemplate->remotePrintPanes());
        return;
    }
    m_statusPage = std::make_unique<StatusPage>(panes);
    m_messageLog.setDisplay([page = m_statusPage.get()](const UString& line) { page->appendMessage(line); });
    getLogger().setDisplay(m_statusPage.get());
    m_settingsPanes.newsPanel = panes.newsPanel;
    m_settingsPanes.serviceNotice = panes.serviceNotice;
    m_remotePrint = std::make_unique<RemotePrintPage>(m_windowTemplate->remotePrintPanes());
    const RemotePrintPanes& remote = m_remotePrint->panes();
    m_settingsPanes.remotePrintPanel = remote.remotePrintPanel;
    m_settingsPanes.checkNowButton = remote.checkNowButton;
    m_settingsPanes.relayDisabledNotice = remote.relayDisabledNotice;
    m_statusPage->setRemotePrintPanes(remote.checkNowButton, remote.relayDisabledNotice);
    m_statusPage->setDownloadingUpdate(false);
    m_statusPage->setAddress(UString());
    m_statusPage->setPort(UString());
    // The settings show the news panel again when the news are on.
    panes.newsPanel->Hide();
}

void ServerDoc::makeTransferPage()
{
    const MainWindowPages& windowPages = pages();
    if (windowPages.transferPage == nullptr || !m_clips)
        return;
    TransferPage::Services services;
    services.loop = &CApplication::instance()->GetEventLoop();
    services.clips = m_clips->manager.get();
    services.clipboard = m_clips->clipboard.get();
    services.logger = &getLogger();
    Preferences& settings = *m_preferences;
    services.openTempFile = [&settings](DataFileSource& source) { settings.openTempFile(source, "tmp"); };
    services.senderName = [&settings] { return clipSenderName(settings); };
    services.alert = [](const UString& text) { showAlert(text); };
    services.openFile = [](const std::string& path) { return shellOpenFile(path); };
    services.showWindow = [this] { showWindow(); };
    services.executeCommand = [this](std::int32_t command) { ExecuteCommand(command); };
    services.pageVisible = [this] {
        return pages().transferPage != nullptr && pages().transferPage->IsVisible();
    };
    services.startupShowing = [this] { return !isReadyToSettle(); };
    services.dnssdAvailable = loadDnssd();
    services.lastManualAddress = &settings.manualClipAddress;
    m_transfer = std::make_unique<TransferPage>(std::move(services));
    CWindow* window = GetWindow();
    m_transfer->build(*windowPages.transferPage, window, this);
    m_settingsPanes.receivingDisabledNotice = m_transfer->receivingDisabledText;
    applySettingsToPanes(m_settingsPanes, settings.flags);
    m_transfer->refreshClipPreview();
    for (const std::string& path : m_sendToFiles)
        m_transfer->addSendToFile(path);
    m_sendToFiles.clear();
}

void ServerDoc::makePlacement()
{
    m_mouseActivity = std::make_unique<MouseActivity>([] { return nowMillis(); });
    Preferences& settings = *m_preferences;
    WindowPlacement::Inputs inputs;
    // The start-up is complete once the own server runs and the start-up strip is gone.
    inputs.ready = [this] {
        return m_serverControl && m_serverControl->listener() != nullptr && isReadyToSettle();
    };
    inputs.printingPaused = [&settings] { return settings.printingPaused != 0; };
    inputs.serverProblem = [this] {
        return (m_serverControl && m_serverControl->keepWindowShown()) ||
               (m_firewallCheck && m_firewallCheck->keepWindowShown());
    };
    inputs.dialogInFront = [] {
        CDesktop* desktop = CDesktop::instance();
        CWindow* front = desktop != nullptr ? desktop->GetFrontWindow() : nullptr;
        return front != nullptr && front->IsTopLevel();
    };
    inputs.runHidden = [&settings] { return settings.testFlag(PreferencesFlag::runHidden) != 0; };
    inputs.newInstall = [&settings] { return settings.newInstall != 0; };
    inputs.versionChanged = [&settings] { return settings.versionChanged() != 0; };
    inputs.mouseActivitySeen = [this] { return m_mouseActivity->seen(); };
    inputs.hasTray = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    inputs.minimises = [] { return displayMinimisesWindows(); };
    WindowPlacement::Actions actions;
    actions.showMaximised = [this] {
        m_frame->showMaximized();
        m_frame->raise();
    };
    actions.hide = [this] { m_frame->hide(); };
    actions.minimise = [this] { m_frame->showMinimized(); };
    actions.logLine = [](const UString& line) { logCoreLine(line); };
    m_placement = std::make_unique<WindowPlacement>(std::move(inputs), std::move(actions));
}

const MainWindowPages& ServerDoc::pages() const
{
    static const MainWindowPages kNone;
    return m_windowTemplate ? m_windowTemplate->pages() : kNone;
}

QWidget* ServerDoc::window() const
{
    CWindow* window = GetWindow();
    return window != nullptr ? &window->canvasWidget() : nullptr;
}

void ServerDoc::showWindow()
{
    if (startupValues().serviceMode || m_frame == nullptr)
        return;
    if (m_frame->isMinimized())
        m_frame->showNormal();
    else
        m_frame->show();
    m_frame->raise();
    m_frame->activateWindow();
    // The main window is the front one whenever it is brought forward (a dialog in front stays
    // there): shown dimmed behind another window, its first click would only bring it forward.
    if (CWindow* window = GetWindow())
        window->Select();
}

void ServerDoc::showStatusView()
{
    ExecuteCommand(kShowStatusPage);
    showWindow();
}

void ServerDoc::showTransferView()
{
    ExecuteCommand(kShowTransferPage);
    showWindow();
}

void ServerDoc::applySettings()
{
    m_preferences->logSettings();
    if (isServiceMode())
        return;
    if (m_serverStatus)
        m_serverStatus->refreshServerStatus();
    applySettingsToPanes(m_settingsPanes, m_preferences->flags);
    if (CWindow* window = GetWindow())
        window->Paint();
}

void ServerDoc::retranslate()
{
    if (isServiceMode() || !m_windowTemplate)
        return;
    m_windowTemplate->retitle();
    // What the pages show of a state is looked up again: the server's state and its button, the
    // transfer page's controls, the news panel's word on a missing web host.
    if (m_serverStatus)
        m_serverStatus->updateServerStatus();
    if (m_transfer)
        m_transfer->retranslate();
    if (m_webHost.isEmpty() && m_statusPage)
        m_statusPage->showNoNewsHost();
    // The start-up status line, while it still runs, at once rather than at its next tick.
    if (m_updateInfoManager)
        m_updateInfoManager->updateStartupStatus();
    if (CWindow* window = GetWindow())
        window->Paint();
}

void ServerDoc::appendMessage(const UString& message)
{
    if (isServiceMode())
        return;
    m_messageLog.append(message);
}

std::vector<UString> ServerDoc::messages() const
{
    return m_messageLog.lines();
}

void ServerDoc::showFirewallWarning(const UString& warning)
{
    // The status file tells the terminal of scripts/run and the desktop instances.
    if (m_serverStatus)
        m_serverStatus->noteFirewallWarning(warning);
    if (isServiceMode())
        return;
    m_messageLog.restartWith(warning);
    if (m_statusPage)
        m_statusPage->showWarning(warning);
}

void ServerDoc::showNewsItem(const UString& html)
{
    if (isServiceMode())
        return;
    NewsText news = newsTextOf(html);
    if (m_statusPage)
        m_statusPage->showNewsItem(news);
    if (m_commands)
        m_commands->setNewsLink(std::move(news.link));
}

void ServerDoc::showDownloadingUpdates(bool visible)
{
    if (!isServiceMode() && m_statusPage)
        m_statusPage->setDownloadingUpdate(visible);
}

void ServerDoc::showStartupProgress(const UString& step, double fraction)
{
    if (m_statusPage)
        m_statusPage->showStartupProgress(step, fraction);
    if (m_transfer)
        m_transfer->startupProgressed(fraction);
    // The server's state reads "Preparing" while the strip shows.
    if (m_serverStatus)
        m_serverStatus->updateServerStatus();
}

void ServerDoc::showBanner(const UString& link, const UString& picturePath)
{
    if (m_commands)
        m_commands->setBannerLink(utf8Of(link));
    if (m_statusPage)
        m_statusPage->showBanner(picturePath);
}

bool ServerDoc::isReadyToSettle() const
{
    return !m_statusPage || m_statusPage->isReadyToSettle();
}

void ServerDoc::setRemotePrintStatus(const UString& text)
{
    if (m_remotePrint)
        m_remotePrint->setStatus(text);
}

void ServerDoc::setRemotePrintBusy(bool busy)
{
    if (m_remotePrint)
        m_remotePrint->setBusy(busy);
}

const std::vector<std::string>& ServerDoc::sendToFiles() const
{
    return m_transfer ? m_transfer->sendToFiles() : m_sendToFiles;
}

void ServerDoc::refreshClipPreview()
{
    if (m_transfer && !isServiceMode())
        m_transfer->refreshClipPreview();
}

void ServerDoc::addSendToFile(const std::string& path)
{
    if (m_transfer) {
        m_transfer->addSendToFile(path);
        return;
    }
    // Before the page exists (or without a window): kept for the page.
    m_sendToFiles.push_back(path);
    showWindow();
    ExecuteCommand(kShowTransferPage);
}

void ServerDoc::dropFilesOnRecipient(const std::vector<std::string>& paths, int h, int v)
{
    if (m_transfer && !isServiceMode())
        m_transfer->dropFilesOnRecipient(paths, h, v);
}

void ServerDoc::ExecuteCommand(std::int32_t command)
{
    if (isServiceMode())
        return;
    if (command == TrayIcon::kCheckForUpdatesCommand) {
        if (m_updater)
            m_updater->requestCheck();
        return;
    }
    if (const std::int32_t tab = preferencesTabOf(command); tab != 0) {
        PreferencesServices services = programPreferencesServices(m_preferences.get());
        services.programLog = &getLogger();
        if (m_clips)
            services.setClipboardText = [this](const UString& text) {
                if (m_clips)
                    m_clips->manager->setClipboardText(text);
            };
        // CHECK_NOW: the updater checks on its next idle pass.
        services.requestUpdateCheck = [this] {
            if (m_updater)
                m_updater->requestCheck();
        };
        if (m_relays) {
            // The dialog runs modally inside this command: a quit meanwhile deletes the document
            // and its relays before the dialog ends, so each call finds them again.
            const auto withRelays = [](void (*use)(ProxyPrintServerManager&)) {
                return [use] {
                    if (ServerDoc* document = mainDocument(); document != nullptr && document->m_relays)
                        use(document->m_relays->manager());
                };
            };
            services.resetCheckTimer =
                withRelays([](ProxyPrintServerManager& relays) { relays.resetCheckTimer(true); });
            services.holdOffRelayChecks =
                withRelays([](ProxyPrintServerManager& relays) { relays.resetCheckTimer(false); });
            services.effects.stopRelays = withRelays([](ProxyPrintServerManager& relays) { relays.stop(); });
        }
        services.deleteCloudAccount = [](const NetworkServer& server,
                                         std::function<void(bool deleted, const UString& reason)> done) {
            deleteCloudAccount(CApplication::instance()->GetEventLoop(), server, std::move(done));
        };
        showPreferencesDialog(tab, services);
        return;
    }
    if (command == kCheckRelayNowCommand) {
        if (m_relays)
            m_relays->manager().checkNow();
        return;
    }
    if (m_commands && m_commands->execute(command))
        return;
    if (m_transfer && m_transfer->execute(command))
        return;
    if (command == kStartServerCommand) {
        if (m_serverControl)
            m_serverControl->toggleServer();
        return;
    }
    CDocument::ExecuteCommand(command);
}

} // namespace pelrano
