#include "startup/service_mode.h"

#include <pthread.h>
#include <signal.h>

#include "core/text/app_hooks.h"
#include "platform/signal_pipe.h"
#include "startup/net_printer_app.h"

namespace pelrano {

namespace {

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void holdStopSignals()
{
    sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void releaseStopSignals()
{
    sigset_t set = stopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void runServiceDispatcher(NetPrinterApp& application)
{
    SignalPipe stopRequests(application.GetEventLoop(),
                            [&application](int) { serviceControlHandler(application, kServiceControlStop); });
    // A stop request while the service stops (Ctrl-C gives a terminal's SIGINT and a script's
    // SIGTERM) changes nothing: the clean-up after the loop still runs to its end.
    stopRequests.keepStopSignalsCaught();
    releaseStopSignals();
    serviceMain(application);
}

void serviceMain(NetPrinterApp& application)
{
    logCoreLine("Service run start");
    application.Run();
    logCoreLine("Service run end");
}

void serviceControlHandler(NetPrinterApp& application, std::int32_t control)
{
    if (control == kServiceControlStop)
        application.stopService();
}

} // namespace pelrano
