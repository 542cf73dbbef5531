#include "startup/program_main.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto/crypto_setup.h"
#include "core/errors/c_exception.h"
#include "core/system/version.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "framework/loop/framework_hooks.h"
#include "framework/loop/qt_application.h"
#include "framework/windows/error_alert.h"
#include "framework/windows/file_spec.h"
#include "framework/windows/open_windows_dump.h"
#include "platform/signal_pipe.h"
#include "startup/data_folder.h"
#include "startup/desktop_alert.h"
#include "startup/display_loss.h"
#include "startup/instance_channel.h"
#include "startup/instance_listener.h"
#include "startup/instance_requests.h"
#include "startup/log_file.h"
#include "startup/main_document.h"
#include "startup/main_frame_window.h"
#include "startup/os_description.h"
#include "startup/pending_open.h"
#include "startup/pending_open_chore.h"
#include "startup/service_control.h"
#include "startup/service_copies.h"
#include "startup/service_mode.h"
#include "startup/startup_settings.h"
#include "startup/startup_values.h"
#include "startup/tray_icon.h"

namespace pelrano {

namespace {

using namespace std::chrono_literals;

// How long a second instance waits for the running one to take its arguments (it may still be
// starting).
constexpr auto kHandOverTimeout = 20s;

constexpr const char* kHelpText =
    "Usage: pelrano [FILE...]\n"
    "       pelrano OPTION\n"
    "\n"
    "Pelrano Server: printing from phones and tablets to the printers of this computer.\n"
    "Files given while the program already runs are handed to the running instance, to be sent\n"
    "to a device.\n"
    "\n"
    "Options:\n"
    "  -s                  run as the system service: no window, its files in the state folder\n"
    "                      ($STATE_DIRECTORY, else /var/lib/pelrano), stopped by SIGTERM\n"
    "  --install-service   install and enable the system service (as root)\n"
    "  --remove-service    remove the system service (as root)\n"
    "  -h, --help          show this help and end\n"
    "  -v, --version       show the program's name and version and end\n";

void logToStandardError(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
}

void logToStandardError(const std::string& text)
{
    logToStandardError(text.c_str());
}

// An argument that looks like an option but is none: options stand alone ("-s"), files are the
// other arguments ("./-name" reaches a file whose name starts with '-').
const std::string* unknownOption(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments) {
        if (argument.size() > 1 && argument[0] == '-' && !(argument == "-s" && arguments.size() == 1))
            return &argument;
    }
    return nullptr;
}

// The working folder, ending in '/'; empty when it cannot be read.
std::string workingFolder()
{
    std::string folder(4096, '\0');
    if (::getcwd(folder.data(), folder.size()) == nullptr)
        return {};
    folder.resize(std::strlen(folder.c_str()));
    return withTrailingSlash(folder);
}

// Qt ends the process when its platform cannot start (DISPLAY naming no reachable X server, a
// missing platform plugin): this handler, installed while the Qt application is made, turns that
// into a clear error in the log and on the standard error stream and a failed exit.
QtMessageHandler g_previousQtHandler = nullptr;

void onQtStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (g_previousQtHandler != nullptr)
            g_previousQtHandler(type, context, message);
        return;
    }
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string text = "Cannot open the display";
    if (wayland != nullptr && *wayland != 0)
        text += std::string(" WAYLAND_DISPLAY=\"") + wayland + "\"";
    if (display != nullptr && *display != 0)
        text += std::string(" DISPLAY=\"") + display + "\"";
    text += "; run the program in a desktop session, or as the service with -s";
    logCoreLine(text);
    logCoreLine("Qt: " + message.toStdString());
    logToStandardError(std::string(kProgramName) + ": " + text);
    programLog().close();
    std::_Exit(1);
}

std::unique_ptr<QtApplication> makeQtApplicationOrExit(int& argc, char** argv, bool serviceMode)
{
    g_previousQtHandler = qInstallMessageHandler(onQtStartMessage);
    std::unique_ptr<QtApplication> qt = makeQtApplication(argc, argv, serviceMode);
    qInstallMessageHandler(g_previousQtHandler);
    return qt;
}

// The service's data folder, made when missing and locked for this instance before anything in
// it is touched; null, with the reason on the standard error stream, when it cannot be had.
std::unique_ptr<InstanceLock> lockServiceDataFolder(std::string& folder)
{
    if (!getServiceDataFolder(folder)) {
        logToStandardError("Service: cannot make the data folder " + serviceDataFolderPath() + ": " +
                           std::strerror(errno));
        return nullptr;
    }
    const auto cannotWrite = [&folder](int error) {
        logToStandardError("Service: cannot write the data folder " + folder + ": " + std::strerror(error) +
                           " (run it as the service's user, or set STATE_DIRECTORY)");
    };
    if (::access(folder.c_str(), W_OK) != 0) {
        cannotWrite(errno);
        return nullptr;
    }
    std::unique_ptr<InstanceLock> lock;
    try {
        lock = InstanceLock::tryAcquire(folder);
    } catch (const AppException&) {
        cannotWrite(errno);
        return nullptr;
    }
    if (!lock)
        logToStandardError("Service: another service instance runs with the data folder " + folder +
                           "; this one ends and leaves it alone");
    return lock;
}

// What a desktop instance holds for the single-instance check: the lock and the bound socket.
struct InstanceGuard {
    std::string folder;
    std::unique_ptr<InstanceLock> lock;
    std::unique_ptr<InstanceListener> listener;
};

enum class CheckResult { First, Second };

CheckResult checkSingleInstance(const std::vector<std::string>& arguments, InstanceGuard& guard)
{
    try {
        guard.folder = instanceChannelFolder();
        guard.lock = InstanceLock::tryAcquire(guard.folder);
        if (!guard.lock) {
            HandOverResult result = handOverToRunningInstance(
                guard.folder, launchMessage(arguments, workingFolder()), kHandOverTimeout);
            if (result != HandOverResult::Delivered)
                logToStandardError("The running instance did not take the command line");
            logToStandardError("Already running in another process, quitting");
            return CheckResult::Second;
        }
        guard.listener = std::make_unique<InstanceListener>(guard.folder);
    } catch (const AppException& e) {
        // Without the channel the program still runs; it only cannot refuse a second instance.
        std::string text =
            "Single-instance check unavailable: " + std::string(e.message.toMultiByte(kCodePageUTF8));
        logToStandardError(text.c_str());
        guard.listener.reset();
    }
    return CheckResult::First;
}

// `serviceFolder`: the service's locked data folder (service mode).
void openLogFile(const StartupValues& values, const std::string& serviceFolder)
{
    LogFileSetup setup;
    setup.serviceMode = values.serviceMode;
    setup.programPath = values.programPath;
    setup.fallbackFolder = values.programFolder;
    setup.osText = operatingSystemText(readOsDescription());
    if (values.serviceMode) {
        setup.dataFolder = serviceFolder;
    } else {
        DataFolderChoice choice = desktopDataFolder();
        setup.dataFolder = choice.folder;
        setup.notes = choice.notes;
    }
    programLog().open(setup);
    sendLogLinesTo(programLog());
}

void cleanUpInstance(std::unique_ptr<NetPrinterApp>& application, std::unique_ptr<MainFrameWindow>& frame)
{
    if (MainDocument* document = application->document()) {
        document->noteStopped();
        document->shutDown();
    }
    application->DisposeResources();
    application->trayIcon().removeTrayIcon();
    frame->hide();
    application.reset();
    frame.reset();
    setAlertHook(nullptr);
    setLogLineHook({});
    programLog().close();
}

} // namespace

int runInformationOption(const std::string& argument)
{
    if (argument == "--help" || argument == "-h") {
        std::fputs(kHelpText, stdout);
        return 0;
    }
    if (argument == "--version" || argument == "-v") {
        std::printf("%s %s\n", kProgramName, kProgramVersion);
        return 0;
    }
    return -1;
}

std::string commandLineText(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty())
            text += ' ';
        if (argument.empty() || argument.find_first_of(" \t") != std::string::npos)
            text += '"' + argument + '"';
        else
            text += argument;
    }
    return text;
}

namespace {

// The installation runs on behalf of the user who asked for it: the service gets copies of that
// user's cover pages and templates.
void copyRequestingUsersTemplates()
{
    ServiceCopyRequest request;
    if (!requestingUserFolder(request.userFolder, request.userId))
        return;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r(kServiceUser, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        logToStandardError(std::string("Copying for the service failed: no user ") + kServiceUser);
        return;
    }
    request.serviceUserId = found->pw_uid;
    request.serviceGroupId = found->pw_gid;
    request.serviceFolder = serviceDataFolderPath();
    std::string detail;
    std::string skipped;
    const SystemResult copied = copyFoldersForService(request, detail, skipped);
    if (!skipped.empty())
        logToStandardError("Not copied for the service:\n" + skipped.substr(0, skipped.size() - 1));
    if (!copied.ok())
        logToStandardError("Copying for the service failed: " + detail + ": " + copied.message());
}

} // namespace

int runServiceCommand(const std::string& argument, const std::string& programPath)
{
    ServiceControl& control = serviceControl();
    control.setAlert([](const UString& text) { logToStandardError(text.toMultiByte(kCodePageUTF8)); });
    if (argument == "--install-service") {
        if (!control.InstallService(programPath))
            return 1;
        copyRequestingUsersTemplates();
        return 0;
    }
    if (argument == "--remove-service")
        return control.DeleteService(programPath) ? 0 : 1;
    return -1;
}

namespace {

// Takes the program's mode and its process-wide settings from the command line; false, with the
// reason on the standard error stream, for an option the program does not know.
bool takeCommandLine(StartupValues& values, const std::vector<std::string>& arguments)
{
    values.mainThreadId = ::gettid();
    values.application = nullptr;
    pendingOpen() = PendingOpen{};
    if (const std::string* unknown = unknownOption(arguments)) {
        logToStandardError(std::string(kProgramName) + ": unknown option " + *unknown +
                           " (pelrano --help lists the options)");
        return false;
    }
    values.serviceMode = arguments.size() == 1 && arguments[0] == "-s";
    setServiceMode(values.serviceMode);
    // The settings file's digest is the crypto library's first use; its configuration waits for
    // the first TLS connection or signature check.
    deferCryptoConfiguration();
    // SIGUSR1 is a test's request for a view dump (taken by the desktop's loop when asked for);
    // it never ends the program.
    ::signal(SIGUSR1, SIG_IGN);
    return true;
}

// What this instance holds to be the one of its kind: the single-instance check's lock and socket
// (desktop) or the service data folder's lock.
struct InstanceClaim {
    InstanceGuard guard;
    std::string serviceFolder;
    std::unique_ptr<InstanceLock> serviceLock;
};

// initInstance up to the log: the single-instance check (a second desktop instance hands over its
// command line), the service's folder, the stop signals held, the log file. The exit status when
// the program ends here, nothing when it goes on.
std::optional<int> claimInstance(StartupValues& values, const std::vector<std::string>& arguments,
                                 InstanceClaim& claim)
{
    readProgramNames(values);
    if (!values.serviceMode && checkSingleInstance(arguments, claim.guard) == CheckResult::Second)
        return 0;
    // One service per data folder: a second one would replace the running one's log.
    if (values.serviceMode) {
        claim.serviceLock = lockServiceDataFolder(claim.serviceFolder);
        if (!claim.serviceLock)
            return 1;
    }
    holdStopSignals();
    openLogFile(values, claim.serviceFolder);
    if (values.serviceMode && !programLog().isOpen()) {
        logToStandardError("Service: cannot write its log in " + claim.serviceFolder);
        return 1;
    }
    return std::nullopt;
}

// The application object, made and initialised; null when that failed (reported, and the partly
// built application abandoned as it is: no clean-up on that path).
std::unique_ptr<NetPrinterApp> makeApplication(StartupValues& values, MainFrameWindow& frame,
                                               StartupSettings& settings,
                                               NetPrinterApp::DocumentFactory makeDocument)
{
    std::unique_ptr<NetPrinterApp> application;
    try {
        application = std::make_unique<NetPrinterApp>(frame, settings, std::move(makeDocument));
        values.application = application.get();
        installProgramAlert(*application, values.serviceMode);
        setAlertHook(showCoreAlert);
        logCoreVerbose("INetPrinterApp");
        application->INetPrinterApp();
    } catch (const CException& e) {
        logCoreLine("Error in init");
        if (application && application->document() != nullptr)
            application->document()->noteStopped();
        if (e.code != kSilentFailure)
            errorAlertStartup(e.code, e.messageNumber);
        values.application = nullptr;
        (void)application.release();
        return nullptr;
    }
    return application;
}

// The display went away under the running program (Qt would end the process now): its work ends
// as a quit's does, the settings saved and the log finished, without the windows, which went with
// the display.
[[noreturn]] void endWithoutDisplay(NetPrinterApp& app, StartupSettings& settings)
{
    logCoreLine("The connection to the display broke: the program ends");
    // save() logs why it failed.
    settings.save();
    if (MainDocument* document = app.document()) {
        document->noteStopped();
        document->shutDown();
    }
    programLog().close();
    std::_Exit(0);
}

// The desktop instance's run: the second instances' requests, the stop signals, the view dump of
// the tests, the end of a lost display, and the application's loop.
void runDesktop(NetPrinterApp& app, MainFrameWindow& frame, InstanceGuard& guard, StartupSettings& settings)
{
    serviceControl().setAlert(
        [&app](const UString& text) { app.ShowAlertText(text.toMultiByte(kCodePageUTF8)); });
    InstanceRequests requests(frame, *app.document(), &app.trayIcon(), pendingOpen());
    if (guard.listener)
        guard.listener->start(
            app.GetEventLoop(), [&requests](const InstanceMessage& message) { requests.handle(message); },
            [](std::int64_t uid) { logCoreLine("PeerAppLaunch refused, user:" + std::to_string(uid)); });
    // SIGTERM, SIGINT and SIGHUP (the terminal that started it closed) quit the desktop instance
    // as the quit command does, and end it even when a window refuses to close (EndSession). With
    // PELRANO_VIEW_DUMP set (a test's hook), SIGUSR1 writes the dump of the open windows to that
    // file; otherwise it stays ignored.
    const char* dumpVariable = std::getenv("PELRANO_VIEW_DUMP");
    const std::string dumpPath = dumpVariable != nullptr ? dumpVariable : "";
    std::vector<int> dumpSignal;
    if (!dumpPath.empty())
        dumpSignal.push_back(SIGUSR1);
    SignalPipe signals(
        app.GetEventLoop(),
        [&app, &dumpPath](int signalNumber) {
            if (signalNumber != SIGUSR1) {
                app.EndSession();
                return;
            }
            if (!writeOpenWindowsDump(dumpPath))
                logCoreLine("The view dump could not be written");
        },
        dumpSignal);
    // A second stop request while the program cleans up after its loop changes nothing.
    signals.keepStopSignalsCaught();
    releaseStopSignals();
    const DisplayLossWatch displayLoss([&app, &settings] { endWithoutDisplay(app, settings); });
    logCoreLine("Run");
    app.Run();
    guard.listener.reset();
    serviceControl().setAlert({});
}

} // namespace

int winMain(int argc, char** argv, NetPrinterApp::DocumentFactory makeDocument, StartupSettings* settings)
{
    StartupValues& values = startupValues();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!takeCommandLine(values, arguments))
        return 2;
    // The tables of the file path routines (file_spec.h); the service numbers no volumes.
    FileSpecTables fileSpecTables(!values.serviceMode);
    if (!arguments.empty())
        parseCommandLine(commandLineText(arguments), pendingOpen());
    InstanceClaim claim;
    if (const std::optional<int> ended = claimInstance(values, arguments, claim))
        return *ended;

    std::unique_ptr<QtApplication> qt = makeQtApplicationOrExit(argc, argv, values.serviceMode);
    auto frame = std::make_unique<MainFrameWindow>();
    DefaultStartupSettings defaultSettings;
    StartupSettings& startupSettings = settings != nullptr ? *settings : defaultSettings;
    logCoreLine("Init");
    std::unique_ptr<NetPrinterApp> application =
        makeApplication(values, *frame, startupSettings, std::move(makeDocument));
    if (!application)
        return 0;
    NetPrinterApp& app = *application;
    PendingOpenChore pendingOpenChore(app, *frame, pendingOpen());
    app.AddIdleChore(&pendingOpenChore);
    frame->setCloseHandler([] {
        if (CBureaucrat* target = currentCommandTarget())
            target->ExecuteCommand(1);
    });
    // A stop takes a moment (the clean-up, the last log line); a further Ctrl-C hears why.
    SignalPipe::setStillStoppingLine(
        std::string(AppLanguage::lookup("STILL_STOPPING").toMultiByteSafe(kCodePageUTF8)));
    if (values.serviceMode) {
        logCoreLine("Run as service");
        runServiceDispatcher(app);
        logCoreLine("Service stopped");
    } else {
        runDesktop(app, *frame, claim.guard, startupSettings);
    }
    app.RemoveIdleChore(&pendingOpenChore);
    cleanUpInstance(application, frame);
    return 0;
}

} // namespace pelrano
