#include "startup/program_main.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/app_exception.h"
#include "core/app_hooks.h"
#include "core/c_exception.h"
#include "framework/error_alert.h"
#include "framework/framework_hooks.h"
#include "framework/qt_application.h"
#include "platform/signal_pipe.h"
#include "startup/data_folder.h"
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

void logToStandardError(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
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
            HandOverResult result =
                handOverToRunningInstance(guard.folder, launchMessage(arguments), kHandOverTimeout);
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

void openLogFile(const StartupValues& values)
{
    LogFileSetup setup;
    setup.serviceMode = values.serviceMode;
    setup.programPath = values.programPath;
    setup.fallbackFolder = values.programFolder;
    setup.osText = operatingSystemText(readOsDescription());
    if (values.serviceMode) {
        std::string folder;
        if (getServiceDataFolder(folder))
            setup.dataFolder = folder;
    } else {
        DataFolderChoice choice = desktopDataFolder();
        setup.dataFolder = choice.folder;
        setup.notes = choice.notes;
    }
    programLog().open(setup);
    // The core library and the settings write their lines through their own hook.
    setLogLineHook(logUString);
    setLogHook([](std::string_view line, bool verbose) {
        std::string text(line);
        if (verbose)
            logVerbose(text.c_str());
        else
            logLine(text.c_str());
    });
}

void cleanUpInstance(std::unique_ptr<NetPrinterApp>& application, std::unique_ptr<MainFrameWindow>& frame)
{
    application->DisposeResources();
    application->trayIcon().removeTrayIcon();
    frame->hide();
    application.reset();
    frame.reset();
    setLogHook({});
    setAlertHook(nullptr);
    setLogLineHook(nullptr);
    programLog().close();
}

} // namespace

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

int runServiceCommand(const std::string& argument, const std::string& programPath)
{
    ServiceControl& control = serviceControl();
    control.setAlert([](const UString& text) { logToStandardError(text.toMultiByte(kCodePageUTF8)); });
    if (argument == "--install-service")
        return control.InstallService(programPath) ? 0 : 1;
    if (argument == "--remove-service")
        return control.DeleteService() ? 0 : 1;
    return -1;
}

int winMain(int argc, char** argv, NetPrinterApp::DocumentFactory makeDocument, StartupSettings* settings)
{
    StartupValues& values = startupValues();
    values.mainThreadId = ::gettid();
    values.application = nullptr;
    pendingOpen() = PendingOpen{};

    std::vector<std::string> arguments(argv + 1, argv + argc);
    values.serviceMode = arguments.size() == 1 && arguments[0] == "-s";
    setServiceMode(values.serviceMode);
    if (!arguments.empty())
        parseCommandLine(commandLineText(arguments), pendingOpen());

    // initInstance
    readProgramNames(values);
    InstanceGuard guard;
    if (!values.serviceMode && checkSingleInstance(arguments, guard) == CheckResult::Second)
        return 0;
    holdStopSignals();
    openLogFile(values);

    std::unique_ptr<QtApplication> qt = makeQtApplication(argc, argv, values.serviceMode);
    auto frame = std::make_unique<MainFrameWindow>();
    DefaultStartupSettings defaultSettings;
    StartupSettings& startupSettings = settings != nullptr ? *settings : defaultSettings;
    logLine("Init");

    std::unique_ptr<NetPrinterApp> application;
    try {
        application = std::make_unique<NetPrinterApp>(*frame, startupSettings, std::move(makeDocument));
        values.application = application.get();
        setAlertHook(showCoreAlert);
        logVerbose("INetPrinterApp");
        application->INetPrinterApp();
    } catch (const CException& e) {
        logLine("Error in init");
        if (e.code != kSilentFailure)
            errorAlertStartup(e.code, e.messageNumber);
        values.application = nullptr;
        // The partly built application is abandoned as it is: no clean-up on this path.
        (void)application.release();
        return 0;
    }
    NetPrinterApp& app = *application;
    PendingOpenChore pendingOpenChore(app, *frame, pendingOpen());
    app.AddIdleChore(&pendingOpenChore);
    frame->setCloseHandler([] {
        if (CBureaucrat* target = currentCommandTarget())
            target->ExecuteCommand(1);
    });

    if (values.serviceMode) {
        logLine("Run as service");
        runServiceDispatcher(app);
        logLine("Service stopped");
    } else {
        serviceControl().setAlert(
            [&app](const UString& text) { app.ShowAlertText(text.toMultiByte(kCodePageUTF8)); });
        InstanceRequests requests(*frame, *app.document(), &app.trayIcon(), pendingOpen());
        if (guard.listener)
            guard.listener->start(
                app.GetEventLoop(), [&requests](const InstanceMessage& message) { requests.handle(message); },
                [](std::int64_t uid) {
                    logWithCode("PeerAppLaunch refused, user", static_cast<std::int32_t>(uid));
                });
        // SIGTERM and SIGINT quit the desktop instance as the quit command does.
        SignalPipe signals(app.GetEventLoop(), [&app](int) { app.ExecuteCommand(1); });
        releaseStopSignals();
        logLine("Run");
        app.Run();
        guard.listener.reset();
        serviceControl().setAlert({});
    }
    app.RemoveIdleChore(&pendingOpenChore);
    cleanUpInstance(application, frame);
    return 0;
}

} // namespace pelrano
