#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/message_log.h"
#include "app/server_wind_templ.h"
#include "app/status/status_page.h"
#include "app/window_settings.h"
#include "core/text/ustring.h"
#include "framework/printing/c_document.h"
#include "startup/main_document.h"

class QWidget;

namespace pelrano {

class AppLogger;
class DocumentCommands;
class FirewallCheck;
class MouseActivity;
class WindowPlacement;
class ArrivingBytes;
class QueueShares;
class OffLoopWorkers;
class AwaitingAuthorisation;
class ConversationKeeper;
class SettingsPeerRecorder;
class CWindow;
class Endpoint;
class EventLoop;
class Logger;
class MainWindowLogger;
class Preferences;
class PreviewManager;
class PrinterManager;
class PrintQueueAdapter;
class QueueChore;
class ServerControl;
class ServerStatus;
class StatusPage;
class TwitterManager;
class ApplicationUpdater;
class CooperativeWait;
class Spooler;
class SpoolerPrintSystem;
class TemplateManager;
class Versions;
class UpdateInfoManager;
struct RequestServices;
class RefusalPause;
class ProgramRelays;
class FileManager;
struct ClipSharing;
class TransferPage;
class RemotePrintPage;

// The settings folder's file that overrides the built-in protocol constants, in their form.
inline constexpr const char* kProtocolOverrideFileName = "envelope_protocol.txt";

// The program's main document: a framework document supervised by the application, whose
// document window fills the desktop. Its start-up (BuildWindow) is the composition root of the
// print server: the main logger, the settings, the print dispatcher, the printer manager with
// its printers and restored queue, the request handling's services and the server control,
// the server status (and in service mode its status file), and the idle task that drives them.
// It also keeps the list of files handed over to be sent to a device.
//
// Start-up log lines, in order: "Window", "Starting application", "Preview",
// "PrinterManager", "Window visible". A documents folder that cannot be made ends the process
// with exit code 1 after "AppDocsDirectory error" and one alert in the user's language (a log line
// in service mode).
//
// Thread: the main thread. Lifetime: made by the application's initialisation, kept until the
// program ends (or until the application closes its directors); the program-wide pointer names
// it meanwhile. shutDown (or the destructor) ends the server and the idle task while the
// application's event loop still exists.
//
// The start-up and the shutdown are in server_doc.cpp; the window, its pages' displays and the
// commands it sends in server_doc_window.cpp.
class ServerDoc : public CDocument, public MainDocument {
public:
    // The main window's fixed content size.
    static constexpr int kWindowWidth = ServerWindTempl::kContentWidth;
    static constexpr int kWindowHeight = ServerWindTempl::kContentHeight;

    ServerDoc();
    ~ServerDoc() override;

    // Makes the settings object and reads the settings file, then the document window (the
    // main window's shell; none without a desktop), and fixes the main frame window's size to
    // the window's at the screen's top left corner.
    void BuildWindow(QWidget& frame) override;
    // The document window, built by the window template, selected.
    void BuildWindow() override;
    void showWindow() override;
    // The status page (command 5015), then showWindow.
    void showStatusView() override;
    // The transfer page (command 5018), then showWindow.
    void showTransferView() override;
    // The transfer page's preview shows its files anew; nothing in service mode.
    void refreshClipPreview() override;
    // A file given through SendTo for the transfer page (TransferPage::addSendToFile).
    void addSendToFile(const std::string& path) override;
    // Files dropped on the transfer page's recipient table (TransferPage::dropFilesOnRecipient).
    void dropFilesOnRecipient(const std::vector<std::string>& paths, int h, int v) override;
    // In service mode every command is dropped. Otherwise the document's own commands
    // (DocumentCommands: pages and web pages), the status page's Start/Stop (the server control's
    // toggleServer), then the framework document's, then up the chain of command.
    void ExecuteCommand(std::int32_t command) override;
    // Makes the main window follow the settings: writes them to the log (also in service mode,
    // where nothing else follows), refreshes the status display, sets the visibility of the
    // panes that depend on the settings (applySettingsToPanes) and paints the window at once.
    void applySettings();
    // Titles the main window's tabs and side buttons anew in the current language and paints it.
    void retranslate();
    // Stops the server and removes the idle task; the managers go too. Idempotent.
    void shutDown() override;
    void noteStopped() override;
    // A service of the layers above this library (the program's composition root adds their
    // makers before the window is built): made once the server is built, in both modes, from the
    // settings, the event loop, the main log and the service-mode flag; it lives until shutDown,
    // which ends it while the event loop still exists.
    using LayerService =
        std::function<std::shared_ptr<void>(Preferences&, EventLoop&, Logger&, bool serviceMode)>;
    void addLayerService(LayerService maker) { m_layerServiceMakers.push_back(std::move(maker)); }
    // Marks the document unchanged (no save question); closes it (which deletes it) only while
    // the application quits, else answers false and leaves it as it is.
    bool Close(bool quitting) override;

    // Adds a line to the document's messages, the text the main window's message area shows;
    // the oldest lines go beyond kMaxMessageLines, so a message never fails. Nothing in
    // service mode. Any thread (the logger's status lines come from where they are logged).
    void appendMessage(const UString& message);
    // The messages, oldest first, one per line.
    std::vector<UString> messages() const;
    // Replaces the messages by the firewall warning, which stays the first of them for the rest
    // of the run, and shows the message area. Nothing in service mode. Main thread.
    void showFirewallWarning(const UString& warning);
    static constexpr std::size_t kMaxMessageLines = MessageLog::kMaxLines;

    // One news item (it may hold HTML) in the news panel, its link for the panel's click.
    // Nothing in service mode.
    void showNewsItem(const UString& html);
    // Shows or hides the "Downloading update" notice. Nothing in service mode.
    void showDownloadingUpdates(bool visible);
    // The news feed and the updater; null in service mode and before the start-up made them.
    TwitterManager* newsManager() const { return m_news.get(); }
    ApplicationUpdater* updater() const { return m_updater.get(); }
    // The relay manager's owner; null before the server is built or without a printer manager.
    ProgramRelays* relays() const { return m_relays.get(); }

    // The start-up strip of the status page: an empty step hides it, any other shows it with
    // the fraction (0 to 1) on its bar; then the server's state shows afresh. Nothing in service
    // mode.
    void showStartupProgress(const UString& step, double fraction);
    // Whether the window may be hidden or minimised: not while the start-up strip shows.
    bool isReadyToSettle() const;
    // The information banner: the link a click on it opens (command 5020; empty: none) and its
    // picture file, shown on the status page (the picture shown stays when the file cannot be
    // read). Only the link in service mode.
    void showBanner(const UString& link, const UString& picturePath);

    // The relay manager's status line: replaces the print-remotely page's status text and shows
    // it. Nothing in service mode or before the window is built. Main thread.
    void setRemotePrintStatus(const UString& text);
    // The relay manager's busy mark; the window shows nothing of it.
    void setRemotePrintBusy(bool busy);
    // The print-remotely page; null in service mode and before the window is built.
    RemotePrintPage* remotePrintPage() const { return m_remotePrint.get(); }

    // The main logger (an AppLogger behind a MainWindowLogger); made on first use.
    MainWindowLogger& getLogger();
    // The server control and its state; null before the start-up made them.
    ServerControl* serverControl() const { return m_serverControl.get(); }
    ServerStatus* serverStatus() const { return m_serverStatus.get(); }
    // The status page's panes as the status display, the logger and the start-up drive them;
    // null in service mode and before the window is built.
    StatusPage* statusPage() const { return m_statusPage.get(); }
    PrinterManager* printerManager() const { return m_printerManager.get(); }
    // The information banners and the start-up status line; null before the start-up made them.
    UpdateInfoManager* updateInfoManager() const { return m_updateInfoManager.get(); }

    // The files handed over to be sent, in order.
    const std::vector<std::string>& sendToFiles() const;
    // The transfer page; null in service mode and before the start-up made it.
    TransferPage* transferPage() const { return m_transfer.get(); }
    // The document window's widget; null in service mode.
    QWidget* window() const;
    // The main window's pages; all null before the window is built.
    const MainWindowPages& pages() const;
    // The document's commands; null before the start-up made them.
    DocumentCommands* commands() const { return m_commands.get(); }

private:
    // How long the idle task and the status display keep the service manager's answers.
    static constexpr std::int64_t kServiceAnswerKeptMillis = 5000;

    // Creates the settings object over start-up's folders and service state, and loads the
    // settings file; failures are logged and the defaults stay in effect.
    void readSettings();
    // The document's commands over the window's pages and the web pages of the settings.
    void makeCommands();
    // Makes the status page's display over the built window's panes (desktop mode) and gives
    // it to the logger: the download notice hidden, the address and port empty, the news
    // panel hidden until the settings show it.
    void makeStatusPage();
    // The main window's one placement, made in desktop mode before the idle task.
    void makePlacement();
    // What a desktop start ends with: the offer of automatic update checks after a version
    // change, and a fresh SendTo entry.
    void finishDesktopStart();

    // Steps of the start-up after the settings: managers, server and idle task.
    void buildManagers();
    // What follows the printer list and the queue: the templates' names join the list's format
    // catalogue.
    void printersLoaded();
    void makeDocumentsFolder();
    void buildServer();
    // The server's steps: its status (and the firewall check), the services its requests use,
    // and its control (the listener, the port and the service), each made once.
    void makeServerStatus(bool serviceMode);
    void makeRequestServices(bool serviceMode);
    void makeServerControl(bool serviceMode);
    // The relay manager and its window hooks, once the request services exist.
    void makeRelays();
    // Installs the protocol constants with the settings folder's override file, when there is one.
    void installProtocolOverride();
    // The firewall check over the probes, the settings, the message pane and the help command.
    void makeFirewallCheck();
    void registerIdleTask();
    // Desktop mode: the news feed (on the web host) and the updater (on the download host).
    void buildBackgroundServices();
    // The version gate, with its download host and its warnings queued as idle chores.
    std::unique_ptr<Versions> makeVersionGate(Preferences& settings);
    // The banner manager over the settings, the window and the server, its banners started.
    void makeBanners();
    // The transfer page's panes, over the clip manager (desktop mode, with a window).
    void makeTransferPage();
    // The listening address the start-up status line names ("10.0.0.2:8080"); empty while the
    // own server does not listen.
    UString listeningAddress() const;

    // Before the logger, so it outlives every line the logger passes on.
    MessageLog m_messageLog;
    // Before everything that shows the server's state on it, so it outlives their last update.
    std::unique_ptr<StatusPage> m_statusPage;
    std::unique_ptr<AppLogger> m_appLogger;
    std::unique_ptr<MainWindowLogger> m_logger;
    std::unique_ptr<Preferences> m_preferences;
    // How the guarded printing system's callers wait: serving the event loop.
    std::unique_ptr<CooperativeWait> m_spoolerWait;
    // CUPS off the loop (m_guardedSpooler), and what the program asks: that with its printer
    // descriptions kept for a queue pass (m_spooler).
    std::unique_ptr<Spooler> m_guardedSpooler;
    std::unique_ptr<Spooler> m_spooler;
    std::unique_ptr<SpoolerPrintSystem> m_printSystem;
    // Declared before the dispatcher, whose template controller keeps a pointer to it.
    std::unique_ptr<TemplateManager> m_templateManager;
    std::unique_ptr<PreviewManager> m_previewManager;
    std::unique_ptr<UpdateInfoManager> m_updateInfoManager;
    std::unique_ptr<PrinterManager> m_printerManager;
    std::unique_ptr<PrintQueueAdapter> m_queueAccess;
    std::unique_ptr<AwaitingAuthorisation> m_awaiting;
    // The bytes of the frames the conversations receive; outlives them.
    std::unique_ptr<ArrivingBytes> m_arriving;
    std::unique_ptr<ArrivingBytes> m_frameMemory;
    std::unique_ptr<QueueShares> m_queueShares;
    std::unique_ptr<OffLoopWorkers> m_offLoop;
    std::unique_ptr<Versions> m_versions;
    std::unique_ptr<FileManager> m_fileManager;
    // The clip manager the request managers hand received clips to; it outlives them.
    std::unique_ptr<ClipSharing> m_clips;
    std::unique_ptr<RequestServices> m_services;
    // The refusals the request services hold; goes with them.
    std::unique_ptr<RefusalPause> m_refusalPause;
    std::unique_ptr<SettingsPeerRecorder> m_peerRecorder;
    std::unique_ptr<ServerStatus> m_serverStatus;
    std::unique_ptr<Endpoint> m_retryEndpoint;
    // Wakes the authorisation checks that wait for their turn (PreferencesContext::checkWake).
    std::unique_ptr<Endpoint> m_checkTimer;
    std::unique_ptr<FirewallCheck> m_firewallCheck;
    std::unique_ptr<ServerControl> m_serverControl;
    // Conversations of the listeners that have gone; after the server control in destruction.
    std::unique_ptr<ConversationKeeper> m_conversations;
    // The relay manager hands relay jobs to the request services: after them in destruction.
    std::unique_ptr<ProgramRelays> m_relays;
    std::unique_ptr<TwitterManager> m_news;
    std::vector<LayerService> m_layerServiceMakers;
    // Made after the settings, ended before them.
    std::vector<std::shared_ptr<void>> m_layerServices;
    std::unique_ptr<ApplicationUpdater> m_updater;
    std::unique_ptr<QueueChore> m_queueChore;
    std::unique_ptr<ServerWindTempl> m_windowTemplate;
    std::unique_ptr<DocumentCommands> m_commands;
    std::unique_ptr<MouseActivity> m_mouseActivity;
    std::unique_ptr<WindowPlacement> m_placement;
    // Points to panes of the window, so it goes before the window (which the base deletes).
    std::unique_ptr<TransferPage> m_transfer;
    std::unique_ptr<RemotePrintPage> m_remotePrint;
    // The panes the settings show and hide; filled by the pages' builders.
    SettingsPanes m_settingsPanes;
    QWidget* m_frame = nullptr;
    // The maker's web host of the settings folder (empty: none), read once with the web pages.
    UString m_webHost;
    std::vector<std::string> m_sendToFiles;
};

// The main document, or null before it is made.
ServerDoc* mainDocument();

} // namespace pelrano
