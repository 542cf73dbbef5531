// The main document's start-up, the composition root of the print server (the logger, the
// settings, the printing system and the printers, the request services, the server control and
// status, the relays, the background services and the idle task that drives them), and its
// shutdown. The window's side is in server_doc_window.cpp.
#include "app/server_doc.h"

#include <QWidget>

#include <cstdio>
#include <filesystem>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <unistd.h>

#include "app/app_loggers.h"
#include "app/banners/update_info_manager.h"
#include "app/clip_send/transfer_page.h"
#include "app/clip_sharing.h"
#include "app/dnssd_help.h"
#include "app/document_commands.h"
#include "app/firewall_check.h"
#include "app/first_run/first_install_dialog.h"
#include "app/kept_answer.h"
#include "app/news/news_text.h"
#include "app/news/twitter_manager.h"
#include "app/printer_auth/printer_auth_services.h"
#include "app/printers/printer_table.h"
#include "app/printers/queue_table.h"
#include "app/program_relays.h"
#include "app/queue_chore.h"
#include "app/readme_path.h"
#include "app/remote_print/remote_print_page.h"
#include "app/send_to_entry.h"
#include "app/server_control.h"
#include "app/server_status.h"
#include "app/updater/application_updater.h"
#include "app/updater/update_dialog.h"
#include "app/version_warning.h"
#include "app/window_placement.h"
#include "core/errors/c_exception.h"
#include "core/system/process_identity.h"
#include "core/system/version.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "core/threads/mev_callback.h"
#include "core/time/date_time.h"
#include "framework/dialogs/alerts.h"
#include "framework/dialogs/program_message_box.h"
#include "framework/loop/framework_hooks.h"
#include "framework/printing/print_system.h"
#include "framework/windows/c_application.h"
#include "framework/windows/mouse_activity.h"
#include "framework/windows/shell_helpers.h"
#include "mail/relay/relay_print_server_manager.h"
#include "net/sockets/dnssd_binding.h"
#include "net/sockets/local_address.h"
#include "platform/descriptor_limit.h"
#include "platform/endpoint.h"
#include "platform/firewall_probe.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/cups/caching_spooler.h"
#include "printing/cups/cups_spooler.h"
#include "printing/cups/guarded_spooler.h"
#include "printing/cups/spooler_print_system.h"
#include "printing/preview_manager.h"
#include "printing/print_queue_adapter.h"
#include "printing/printer_manager.h"
#include "printing/templates/template_manager.h"
#include "server/admission/arriving_bytes.h"
#include "server/admission/awaiting_authorisation.h"
#include "server/admission/conversation_keeper.h"
#include "server/admission/off_loop_workers.h"
#include "server/admission/queue_shares.h"
#include "server/admission/refusal_pause.h"
#include "server/clips/clip_manager.h"
#include "server/files/file_manager.h"
#include "server/requests/listener.h"
#include "server/requests/request_manager.h"
#include "server/requests/settings_peer_recorder.h"
#include "server/requests/version_gate.h"
#include "server/wire/peer_records.h"
#include "server/wire/protocol_constants.h"
#include "settings/admin/banner_digest.h"
#include "settings/admin/server_limits.h"
#include "settings/admin/versions_host.h"
#include "settings/admin/web_pages.h"
#include "settings/preferences.h"
#include "settings/program_folders.h"
#include "startup/data_folder.h"
#include "startup/log_file.h"
#include "startup/net_printer_app.h"
#include "startup/service_control.h"
#include "startup/startup_values.h"
#include "startup/tray_icon.h"

namespace pelrano {

namespace {
ServerDoc* g_mainDocument = nullptr;

} // namespace

ServerDoc* mainDocument()
{
    return g_mainDocument;
}

ServerDoc::ServerDoc() : CDocument(false)
{
    g_mainDocument = this;
}

ServerDoc::~ServerDoc()
{
    shutDown();
    // Lines added from now on are kept only: the status page goes before the log.
    m_messageLog.setDisplay({});
    if (g_mainDocument == this)
        g_mainDocument = nullptr;
}

void ServerDoc::shutDown()
{
    if (m_queueChore) {
        if (CApplication* application = CApplication::instance())
            application->RemoveIdleChore(m_queueChore.get());
        m_queueChore.reset();
    }
    // The receiver search's look-ups end while the event loop still exists.
    m_transfer.reset();
    // Their listeners and connections go while the event loop still exists.
    while (!m_layerServices.empty())
        m_layerServices.pop_back();
    // Its download's connection goes while the event loop still exists.
    m_updateInfoManager.reset();
    m_updater.reset();
    m_news.reset();
    // The relays' sessions go while the event loop and the request services still exist.
    m_relays.reset();
    m_serverControl.reset();
    m_conversations.reset();
    m_retryEndpoint.reset();
    m_checkTimer.reset();
    if (m_peerRecorder && peerRecorder() == m_peerRecorder.get())
        setPeerRecorder(nullptr);
    m_peerRecorder.reset();
    m_services.reset();
    m_refusalPause.reset();
    m_fileManager.reset();
    m_versions.reset();
    m_awaiting.reset();
    m_queueAccess.reset();
    if (m_printSystem && printSystem() == m_printSystem.get())
        setPrintSystem(nullptr);
    m_printSystem.reset();
    if (m_previewManager)
        m_previewManager->printerManager = nullptr;
    // The tables of a window that is still there stop reading the printers.
    if (m_windowTemplate && GetWindow() != nullptr) {
        const PrintersPagePanes& printers = m_windowTemplate->printersPanes();
        printers.printerTable->dropPrinterManager();
        printers.queueTable->dropPrinterManager();
    }
    m_printerManager.reset();
    m_previewManager.reset();
    m_spooler.reset();
    m_guardedSpooler.reset();
    m_spoolerWait.reset();
}

void ServerDoc::noteStopped()
{
    if (m_serverStatus)
        m_serverStatus->noteStopped();
}

bool ServerDoc::Close(bool quitting)
{
    SetChanged(false);
    if (!quitting)
        return false;
    return CDocument::Close(true);
}

MainWindowLogger& ServerDoc::getLogger()
{
    if (!m_logger) {
        m_appLogger = std::make_unique<AppLogger>();
        m_logger = std::make_unique<MainWindowLogger>(
            *m_appLogger, [this](const UString& line) { appendMessage(line); }, startupValues().serviceMode);
    }
    return *m_logger;
}

void ServerDoc::readSettings()
{
    const StartupValues& values = startupValues();
    PreferencesContext context;
    context.serviceMode = values.serviceMode;
    context.folders.serviceMode = values.serviceMode;
    context.folders.startupDataFolder.assign(programLog().dataFolder().c_str(), kCodePageUTF8);
    context.folders.programFolder.assign(values.programFolder.c_str(), kCodePageUTF8);
    context.startupEntryProgram.assign(startupEntryProgram(values).c_str(), kCodePageUTF8);
    context.startupEntryOnRequest = isBuildTreeProgram(values.programPath);
    context.hasService = [] { return serviceControl().HasService(false); };
    context.serviceIsRunning = [] { return serviceControl().IsServiceRunning(false); };
    context.serviceDataFolder = [] {
        UString folder;
        folder.assign(serviceDataFolderPath().c_str(), kCodePageUTF8);
        return folder;
    };
    // Authorisation checks that wait for their turn are woken by a timer of the loop; it goes at
    // the shut-down, while the loop still exists (the settings may outlive the loop).
    m_checkTimer = std::make_unique<Endpoint>(CApplication::instance()->GetEventLoop());
    context.checkWake = [this](std::chrono::milliseconds wait) {
        if (!m_checkTimer)
            return;
        m_checkTimer->startTimer(1, std::max(wait, std::chrono::milliseconds(1)), [this] {
            m_checkTimer->stopTimer(1);
            if (m_preferences)
                m_preferences->runWaitingChecks();
        });
    };
    // The answers of account checks come back as soon as they end, however busy the loop is.
    context.checkAnswerPost = CApplication::instance()->GetEventLoop().poster();
    m_preferences = std::make_unique<Preferences>(std::move(context));
    // As many apps as the descriptors the system lets this process have (the soft limit raised
    // to the hard one first); the administrator's file may still say otherwise.
    m_preferences->serverLimits.connections = ServerLimits::connectionsFor(raiseDescriptorLimit());
    // The memory the frames of apps may keep: a share of the machine's.
    m_preferences->serverLimits.setFrameMemoryFor(static_cast<std::int64_t>(sysconf(_SC_PHYS_PAGES)) *
                                                  sysconf(_SC_PAGESIZE));
    // What apps may make the server keep on disk: shares of the room the state folder's file
    // system has at start (its free room where it is already in use), so that a default install
    // never lets them fill it. Unread, the fixed defaults stay.
    try {
        const std::string stateFolder =
            m_preferences->programFolders().getDocumentsDirectory().toMultiByte(kCodePageUTF8);
        ServerLimits::DiskRoom room;
        if (ServerLimits::readDiskRoom(stateFolder, room)) {
            m_preferences->serverLimits.setDiskBoundsFor(room);
            UString line("State disk: ");
            line.appendLongLong(room.free);
            line += " bytes free of ";
            line.appendLongLong(room.size);
            getLogger().log(line);
        }
    } catch (const CException& failure) {
        UString line("No state folder to size the disk bounds by: ");
        line += AppException(failure).message;
        getLogger().log(line);
    }
    // The administrator's limits hold from the start, whatever becomes of the settings file.
    UString limitsPath = m_preferences->settingsFolder();
    if (limitsPath.lastChar() != u'/')
        limitsPath += "/";
    limitsPath += ServerLimits::kFileName;
    m_preferences->serverLimits.applyFile(limitsPath, [this](const UString& line) { getLogger().log(line); });
    // The figures chosen, so that an administrator sees why a frame was refused.
    getLogger().log(m_preferences->serverLimits.boundsInUse());
    programLog().setSizeLimit(m_preferences->serverLimits.logBytes);
    installProtocolOverride();
    try {
        if (m_preferences->load() == 0)
            logCoreLine("Couldn't read preferences file");
    } catch (const CException& e) {
        // An aborted read (kErrAborted) leaves no line.
        const AppException error(e);
        if (error.code == kErrAborted)
            return;
        UString line;
        appExceptionText(line, error, "Error reading preferences file");
        logCoreLine(line);
    }
}

void ServerDoc::BuildWindow(QWidget& frame)
{
    logCoreLine("Window");
    getLogger();
    logCoreLine("Starting application");
    readSettings();
    m_frame = &frame;
    startupValues().mainWindowWidth = kWindowWidth;
    startupValues().mainWindowHeight = kWindowHeight;
    frame.resize(kWindowWidth, kWindowHeight);
    frame.move(0, 0);
    BuildWindow();
    makeCommands();
    try {
        buildManagers();
        applySettings();
    } catch (const CException& e) {
        getLogger().logException("MainDocument init", e);
    }
    makeDocumentsFolder();
    buildServer();
    logCoreLine("Window visible");
    const bool serviceMode = startupValues().serviceMode;
    for (const LayerService& make : m_layerServiceMakers) {
        try {
            m_layerServices.push_back(
                make(*m_preferences, CApplication::instance()->GetEventLoop(), getLogger(), serviceMode));
        } catch (const CException& e) {
            getLogger().logException("Layer service", e);
        }
    }
    // The service checks the firewall now, beside the loop, so that its idle task starts the
    // server without waiting for the probes; the check's lines come together once they have
    // answered. A desktop start checks it from the server's start.
    if (serviceMode && m_firewallCheck)
        m_firewallCheck->checkFirewallAside(CApplication::instance()->GetEventLoop().poster());
    if (m_updateInfoManager && !serviceMode)
        m_updateInfoManager->startStartupStatus();
    if (m_serverControl && !serviceMode && !serviceControl().HasService(true))
        m_serverControl->toggleServer();
    else if (m_statusPage)
        m_statusPage->hideMessageArea();
    // A desktop start always prints. A service is paused and resumed through its settings file
    // (it reads the file again whenever it changes), so a pause the file holds stays in force
    // after a restart: the documents held back must not print because the service went down.
    // Nor does a start whose settings were lost: without them the printer authorisation is
    // unknown.
    if (!serviceMode && !m_preferences->settingsLost())
        m_preferences->printingPaused = 0;
    if (!serviceMode) {
        makePlacement();
        buildBackgroundServices();
        makeTransferPage();
    }
    registerIdleTask();
    if (!serviceMode)
        finishDesktopStart();
}

void ServerDoc::finishDesktopStart()
{
    Preferences& settings = *m_preferences;
    ApplicationUpdater::offerAutoCheck(settings.newInstall != 0, settings.versionChanged() != 0,
                                       settings.flags, [](const UString& question) {
                                           return showConfirm(question.wideChars(), nullptr, nullptr,
                                                              nullptr) == 100;
                                       });
    // A start without a readable settings file asks the first questions on its first idle pass.
    if (settings.newInstall != 0) {
        FirstInstallServices firstRun;
        firstRun.settings = &settings;
        firstRun.chooseFolder = [](std::string& folder) {
            UString chosen;
            if (!chooseFolder(chosen, utf8Of(AppLanguage::lookup("CHOOSE_SHARED_FOLDER_TITLE")).c_str()))
                return false;
            folder = utf8Of(chosen);
            return true;
        };
        scheduleFirstInstallDialog(std::move(firstRun));
    }
    if (m_transfer)
        m_transfer->searchForRecipients();
    std::string folder;
    const std::string& program = startupValues().programPath;
    if (program.empty() || !getSendToFolder(&folder))
        return;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    UString name = AppLanguage::lookup("SEND_TO_DEVICE");
    name += " @ ";
    name += kProgramName;
    if (!writeSendToEntry(folder, utf8Of(name), program))
        logCoreLine("The SendTo entry could not be written");
}

void ServerDoc::makeCommands()
{
    DocumentCommands::Environment environment;
    environment.pages = pages();
    environment.web = readWebPages(m_preferences->settingsFolder());
    m_webHost = environment.web.host;
    NetPrinterApp::setHelpAddress(environment.web.onHost(NetPrinterApp::helpPagePath()));
    environment.readmePath = installedReadmePath(startupValues());
    environment.open = [](const std::string& target) { return shellOpen(target); };
    environment.logLine = [](const UString& line) { logCoreLine(line); };
    environment.afterTransferShown = [this] {
        if (m_transfer)
            m_transfer->afterTransferShown();
    };
    environment.alert = [](const UString& text, const std::string& commands) {
        showCommandAlert(utf8Of(text), commands);
    };
    environment.dnssdLibraryLoads = [] { return loadDnssd(); };
    environment.dnssdDaemonInstalled = [] { return avahiDaemonInstalled(); };
    m_commands = std::make_unique<DocumentCommands>(std::move(environment));
}

void ServerDoc::buildManagers()
{
    logCoreLine("Preview");
    m_previewManager = std::make_unique<PreviewManager>(*m_preferences);
    logCoreLine("PrinterManager");
    makeBanners();
    // Every call to CUPS runs off the loop, which keeps serving while CUPS hangs.
    m_spoolerWait = std::make_unique<SystemWait>();
    m_guardedSpooler = std::make_unique<GuardedSpooler>(std::make_shared<CupsSpooler>(), *m_spoolerWait,
                                                        m_preferences->serverLimits.printSystemSeconds);
    m_spooler = std::make_unique<CachingSpooler>(*m_guardedSpooler);
    m_printSystem = std::make_unique<SpoolerPrintSystem>(*m_spooler, getLogger(), *m_preferences);
    setPrintSystem(m_printSystem.get());
    PrinterManagerContext context;
    context.logger = &getLogger();
    context.previewManager = m_previewManager.get();
    context.preferences = m_preferences.get();
    context.spooler = m_spooler.get();
    context.showPrintersView = [this] { showWindow(); };
    m_printerManager = std::make_unique<PrinterManager>(std::move(context));
    m_previewManager->printerManager = m_printerManager.get();
    m_templateManager = std::make_unique<TemplateManager>(getLogger(), *m_preferences);
    m_previewManager->setTemplateManager(m_templateManager.get());
    if (startupValues().serviceMode) {
        // The service listens while CUPS is still asked for the printers (its first idle pass
        // starts the server); the apps' requests wait for the list.
        m_printerManager->startLoadingPrintersAndQueue(CApplication::instance()->GetEventLoop().poster());
        m_printerManager->printerList().whenPrintersLoaded([this] { printersLoaded(); });
    } else {
        try {
            m_printerManager->loadPrintersAndQueue();
        } catch (const CException& e) {
            getLogger().logException("Error setting up printers", e);
        }
        printersLoaded();
    }
    if (m_windowTemplate) {
        const PrintersPagePanes& printers = m_windowTemplate->printersPanes();
        printers.printerTable->setPrinterManager(*m_printerManager,
                                                 programPrinterAuthServices(*m_preferences));
        printers.queueTable->setPrinterManager(*m_printerManager);
    }
    logCoreLine("FileManager");
    try {
        Preferences& settings = *m_preferences;
        m_fileManager = std::make_unique<FileManager>(
            [&settings] {
                return UString(settings.programFolders().getSharedFilesDirectory(settings.sharedFolder));
            },
            [this](const UString& line) { getLogger().log(line); }, FileManager::Clock(),
            [&settings] {
                // The shared folder never serves the program's own folders.
                LinkRule rule;
                rule.guardedFolders = settings.programFolders().ownFolders();
                return rule;
            });
    } catch (const CException& e) {
        // The server then refuses the file requests; the rest of the start-up goes on.
        getLogger().logException("Error setting up files", e);
    }
}

void ServerDoc::printersLoaded()
{
    if (m_printerManager->printerList().getPrinters().count() == 0)
        logCoreLine("No printers found");
    // The templates add their names to the contact layout option the printer list built.
    m_templateManager->initialise();
}

void ServerDoc::makeBanners()
{
    Preferences& settings = *m_preferences;
    UpdateInfoManager::Services services;
    services.bannerDirectory = [&settings] { return settings.programFolders().getUpdateInfoDirectory(); };
    services.settings = &settings;
    services.monotonicSeconds = [] { return static_cast<double>(nowMillis()) / 1000.0; };
    services.wallSeconds = [] { return nowAbsoluteTime(); };
    services.random = [engine = std::make_shared<std::minstd_rand>(std::random_device{}())] {
        return static_cast<int>((*engine)() % 32768);
    };
    services.showBanner = [this](const UString& link, const UString& picture) { showBanner(link, picture); };
    services.showStatus = [this](const UString& text, double fraction) {
        showStartupProgress(text, fraction);
    };
    services.logLine = [this](const UString& line) { getLogger().log(line); };
    services.printers = [this] {
        std::vector<StartupPrinter> printers;
        if (!m_printerManager)
            return printers;
        List<Printer>& list = m_printerManager->printerList().getPrinters();
        for (std::int32_t i = 0; i < list.count(); ++i) {
            const Printer* printer = list.get(i);
            printers.push_back({printer->name, printer->testFlag(PrinterFlag::canFax)});
        }
        return printers;
    };
    services.listeningAddress = [this] { return listeningAddress(); };
    services.digestText = readBannerDigest(settings.settingsFolder());
    services.zipLimits.maxUnpackedBytes = settings.serverLimits.bannerUnpackedBytes;
    services.zipLimits.maxEntries = settings.serverLimits.bannerEntries;
    services.maxDownloadBytes = settings.serverLimits.bannerDownloadBytes;
    services.loop = &CApplication::instance()->GetEventLoop();
    services.webHost = m_webHost;
    m_updateInfoManager = std::make_unique<UpdateInfoManager>(std::move(services));
    // The service's hidden window waits for its banners until the server listens.
    if (startupValues().serviceMode)
        m_updateInfoManager->startBannersAtFirstIdle();
    else
        m_updateInfoManager->startBanners();
}

UString ServerDoc::listeningAddress() const
{
    if (!m_serverStatus || !m_serverStatus->listenerRunning || m_serverStatus->serverAddress.isEmpty())
        return UString();
    UString address = m_serverStatus->serverAddress;
    address += ":";
    address += m_serverStatus->serverPortText;
    return address;
}

void ServerDoc::makeDocumentsFolder()
{
    try {
        m_preferences->programFolders().getDocumentsDirectory();
    } catch (const CException& failure) {
        logCoreLine("AppDocsDirectory error");
        // A folder that could not be made is named by the failure's message.
        const auto* named = dynamic_cast<const AppException*>(&failure);
        UString detail;
        if (named != nullptr && !named->message.isEmpty())
            detail.append(" (").append(named->message).append(")");
        UString text = AppLanguage::lookup("DOCS_FOLDER_NOT_CREATED");
        text.replaceAll("^0", detail, false);
        showAlertMessage(text);
        // Said once where it is seen also without a display or a log (whose folder may be the
        // one that failed).
        std::fprintf(stderr, "%s\n", text.toMultiByteSafe(kCodePageUTF8));
        // A service manager must see that the start failed.
        std::exit(1);
    }
}

void ServerDoc::buildServer()
{
    const bool serviceMode = startupValues().serviceMode;
    makeServerStatus(serviceMode);
    // Without a printer manager (its making failed) the server still answers, with no printer.
    if (!m_printerManager)
        return;
    makeRequestServices(serviceMode);
    makeServerControl(serviceMode);
    makeRelays();
}

void ServerDoc::makeServerStatus(bool serviceMode)
{
    ServerStatus::Environment status;
    status.hasService =
        keptAnswer([] { return serviceControl().HasService(false); }, nowMillis, kServiceAnswerKeptMillis);
    status.isServiceRunning = keptAnswer([] { return serviceControl().IsServiceRunning(false); }, nowMillis,
                                         kServiceAnswerKeptMillis);
    status.serviceDataFolder = [](UString& folder) {
        const std::string path = serviceDataFolderPath();
        folder.assign(path.c_str(), kCodePageUTF8);
        return !path.empty();
    };
    status.testFlag = [this](std::uint32_t flag) { return m_preferences->testFlag(flag) != 0; };
    status.log = [this](const UString& line) { getLogger().log(line); };
    status.printingNote = [this] {
        if (m_preferences->settingsLost() && m_preferences->printingPaused != 0)
            return UString("Printing paused: the settings could not be read");
        return m_printerManager ? m_printerManager->step().retryNote() : UString();
    };
    status.discoveryNote = [] {
        const std::optional<DnssdSetupState> missing = dnssdMissingNow();
        return missing ? dnssdNotAnnouncedNote(readOsRelease(kOsReleasePath), *missing) : UString();
    };
    status.serviceMode = serviceMode;
    if (serviceMode)
        status.writer = ownProcessIdentity().text();
    m_serverStatus = std::make_unique<ServerStatus>(std::move(status));
    m_serverStatus->setPanes(m_statusPage.get());
    m_serverStatus->updateServerStatus();
    makeFirewallCheck();
}

void ServerDoc::makeRequestServices(bool serviceMode)
{
    // Replies that tell of queued documents wait for one sync of the queue folder a loop pass.
    m_queueAccess = std::make_unique<PrintQueueAdapter>(*m_printerManager,
                                                        CApplication::instance()->GetEventLoop().poster());
    m_awaiting =
        std::make_unique<AwaitingAuthorisation>([] { return static_cast<double>(nowMillis()) / 1000.0; });
    Preferences& settings = *m_preferences;
    m_versions = makeVersionGate(settings);
    m_peerRecorder = std::make_unique<SettingsPeerRecorder>(settings);
    setPeerRecorder(m_peerRecorder.get());
    TempFileOpener openTempFile = [&settings](DataFileSource& source) {
        settings.openTempFile(source, "tmp");
    };
    m_services = std::make_unique<RequestServices>(
        RequestServices{settings, *m_queueAccess, *m_awaiting, m_versions.get(), openTempFile, {}});
    m_services->files = m_fileManager.get();
    m_arriving = std::make_unique<ArrivingBytes>();
    m_services->arriving = m_arriving.get();
    m_frameMemory = std::make_unique<ArrivingBytes>(&ServerLimits::frameMemoryBytes,
                                                    &ServerLimits::frameMemoryBytesPerPeer,
                                                    &ServerLimits::frameMemoryNetworkShare);
    m_services->frameMemory = m_frameMemory.get();
    m_queueShares = std::make_unique<QueueShares>();
    m_services->queueShares = m_queueShares.get();
    // Large XML parts are read on two workers, so that no app waits for another's.
    m_offLoop = std::make_unique<OffLoopWorkers>(CApplication::instance()->GetEventLoop().poster(), 2);
    m_services->offLoop = [workers = m_offLoop.get()](OffLoopJob job) { workers->run(std::move(job)); };

    EventLoop& loop = CApplication::instance()->GetEventLoop();
    m_refusalPause = std::make_unique<RefusalPause>(loop);
    m_services->refusals = m_refusalPause.get();
    m_conversations = std::make_unique<ConversationKeeper>(loop, &getLogger());
    m_services->conversations = m_conversations.get();
    m_clips = std::make_unique<ClipSharing>(
        settings, serviceMode, [this] { showWindow(); }, [this] { refreshClipPreview(); });
    m_services->clips = m_clips->manager.get();
}

void ServerDoc::makeServerControl(bool serviceMode)
{
    Preferences& settings = *m_preferences;
    EventLoop& loop = CApplication::instance()->GetEventLoop();
    m_retryEndpoint = std::make_unique<Endpoint>(loop);
    ServerControl::Environment control;
    control.makeListener = [this, &loop, serviceMode] {
        auto listener = std::make_unique<Listener>(loop, &getLogger(), *m_services, Listener::kServiceType);
        // The apps that find the service as it starts are greeted before it registers with DNS-SD.
        if (serviceMode)
            listener->announceAtFirstTick();
        return listener;
    };
    control.configuredPort = [&settings] { return settings.serverPort; };
    control.storePort = [&settings](std::uint16_t port) {
        if (settings.serverPort == port)
            return;
        settings.serverPort = port;
        // save() logs why it failed; the service listens on the new port either way.
        static_cast<void>(settings.save());
    };
    control.localAddress = [] { return getLocalIPAddress(); };
    control.localAddresses = [](UString& lines) { return getLocalIPAddresses(lines); };
    control.scheduleRetry = [this](std::chrono::milliseconds delay, std::function<void()> retry) {
        m_retryEndpoint->startTimer(1, delay, [this, retry = std::move(retry)] {
            // Stopping the timer drops this callback: keep what it runs first.
            const std::function<void()> run = retry;
            m_retryEndpoint->stopTimer(1);
            run();
        });
    };
    control.cancelRetry = [this] { m_retryEndpoint->stopTimer(1); };
    control.hasService = [] { return serviceControl().HasService(true); };
    control.isServiceRunning = [] { return serviceControl().IsServiceRunning(true); };
    control.startService = [] { serviceControl().StartService(); };
    control.stopService = [] { serviceControl().StopService(); };
    control.checkFirewall = [this] { m_firewallCheck->checkFirewall(); };
    control.serviceMode = serviceMode;
    m_serverControl = std::make_unique<ServerControl>(getLogger(), *m_serverStatus, std::move(control));
    m_serverControl->setPanes(m_statusPage.get());
}

void ServerDoc::makeRelays()
{
    Preferences& settings = *m_preferences;
    ProgramRelays::Environment relays;
    relays.loop = &CApplication::instance()->GetEventLoop();
    relays.settings = &settings;
    relays.logger = &getLogger();
    relays.serviceMode = startupValues().serviceMode;
    relays.servicePanelShown = [this] { return m_serverStatus && m_serverStatus->isServiceNoticeShown(); };
    relays.refreshPane = [this] { applySettingsToPanes(m_settingsPanes, m_preferences->flags); };
    relays.showStatus = [this](const UString& text) { setRemotePrintStatus(text); };
    relays.saveSettings = [&settings] {
        if (!settings.save())
            logCoreLine("Couldn't save preferences file");
    };
    relays.requests = m_services.get();
    relays.showAlert = [](const UString& text) { showAlert(text); };
    relays.requestUpdateCheck = [this] {
        if (m_updater)
            m_updater->requestCheck();
    };
    m_relays = std::make_unique<ProgramRelays>(std::move(relays));
}

void ServerDoc::installProtocolOverride()
{
    // The protocol constants file of the settings folder (the relay services' hosts among its
    // entries) overrides the built-in one; a malformed file is logged by its line number only
    // (the values are secrets) and the built-in constants stay.
    UString path = m_preferences->settingsFolder();
    if (path.lastChar() != u'/')
        path += "/";
    path += kProtocolOverrideFileName;
    try {
        ProtocolConstants constants = ProtocolConstants::builtIn();
        if (!constants.loadOverrideFile(path))
            return;
        installProtocolConstants(constants);
        UString line("Protocol constants read from ");
        line += path;
        logCoreLine(line);
    } catch (const CException& e) {
        UString line;
        appExceptionText(line, AppException(e), "Error reading protocol constants");
        logCoreLine(line);
    }
}

} // namespace pelrano
