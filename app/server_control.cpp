#include "app/server_control.h"

#include <algorithm>

#include "app/server_status.h"
#include "core/errors/c_exception.h"
#include "core/errors/contract.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "framework/windows/wait_cursor.h"
#include "printing/conditional_logger.h"
#include "server/requests/listener.h"

namespace pelrano {

namespace {

UString portText(std::uint16_t port)
{
    UString text;
    text += static_cast<std::int32_t>(port);
    return text;
}

bool movesToNextPort(std::int32_t code, std::uint16_t port)
{
    return (code == kErrBindingSocket || code == kErrSystemCall) &&
           port >= ServerControl::kFirstFallbackPort && port <= ServerControl::kLastFallbackPort;
}

} // namespace

ServerControl::ServerControl(ConditionalLogger& logger, ServerStatus& status, Environment environment)
    : m_logger(logger), m_status(status), m_environment(std::move(environment))
{
}

ServerControl::~ServerControl()
{
    if (m_retryAttempt != 0 && m_environment.cancelRetry)
        m_environment.cancelRetry();
}

void ServerControl::log(const char* line)
{
    m_logger.log(UString(line));
}

void ServerControl::showAddress(const UString& address, const UString& port)
{
    if (m_environment.serviceMode || m_panes == nullptr)
        return;
    m_panes->setAddress(address);
    m_panes->setPort(port);
}

void ServerControl::clearState()
{
    m_status.serverAddress.clear();
    m_status.serverPortText.clear();
    m_status.lastStatusText.clear();
    m_status.statusFileTime = 0;
}

bool ServerControl::startServer()
{
    PELRANO_ASSERT(m_thread.isCurrent());
    if (m_listener)
        return true;
    if (m_retryAttempt != 0) {
        m_retryAttempt = 0;
        m_untilListening = false;
        if (m_environment.cancelRetry)
            m_environment.cancelRetry();
    }
    std::uint16_t port = m_environment.configuredPort();
    clearState();
    // The last start error stays in the status until a start succeeds; a start that succeeds on
    // a later port keeps the failure of the first.
    bool failed = false;
    showAddress(UString(), UString());
    for (;;) {
        m_status.serverPortText = portText(port);
        if (!m_environment.serviceMode && m_panes != nullptr)
            m_panes->setPort(m_status.serverPortText);
        m_logger.beginStatus();
        try {
            log("Starting server");
            m_status.serverStartFailed = 0;
            m_listener = m_environment.makeListener();
            m_status.serverStartAttempted = 1;
            if (!m_environment.serviceMode && m_panes != nullptr)
                m_panes->paintNow();
            if (m_environment.listen)
                m_environment.listen(*m_listener, port);
            else
                m_listener->startListen(port);
            m_status.serverAddress = m_environment.localAddress ? m_environment.localAddress() : UString();
            showAddress(m_status.serverAddress, m_status.serverPortText);
            UString line("Using IP address: ");
            line += m_status.serverAddress;
            m_logger.log(line);
            UString all;
            if (m_environment.localAddresses && m_environment.localAddresses(all)) {
                // One log line, whatever the number of addresses.
                all.replaceAll("\r\n", ", ", false);
                m_logger.log(all);
            }
            m_environment.storePort(port);
            if (!failed)
                m_status.lastServerError.clear();
            m_status.listenerRunning = true;
            m_status.checkDiscovery();
            m_logger.endStatus();
            break;
        } catch (const CException& e) {
            const AppException error(e);
            failed = true;
            clearState();
            const std::int32_t code = error.code;
            const bool retry = movesToNextPort(code, port);
            if (!retry)
                m_keepWindowShown = true;
            m_status.serverStartFailed = 1;
            m_listener.reset();
            m_status.listenerRunning = false;
            m_logger.logException("Starting Server", error);
            UString message("Error starting server: ");
            message += error.message;
            message += " ";
            message += error.codeText;
            m_status.lastServerError = message;
            m_logger.endStatus();
            if (!retry)
                break;
            ++port;
        }
    }
    m_status.updateServerStatus();
    return m_listener != nullptr;
}

bool ServerControl::stopServer()
{
    PELRANO_ASSERT(m_thread.isCurrent());
    m_untilListening = false;
    if (m_retryAttempt != 0) {
        m_retryAttempt = 0;
        if (m_environment.cancelRetry)
            m_environment.cancelRetry();
    }
    if (!m_listener)
        return false;
    m_listener.reset();
    m_status.listenerRunning = false;
    m_logger.log(AppLanguage::lookup("SERVER_STOPPED"));
    clearState();
    m_status.lastServerError.clear();
    showAddress(UString(), UString());
    m_status.updateServerStatus();
    return true;
}

bool ServerControl::toggleServer()
{
    PELRANO_ASSERT(m_thread.isCurrent());
    if (m_environment.checkFirewall)
        m_environment.checkFirewall();
    if (!m_environment.serviceMode && m_environment.hasService && m_environment.hasService()) {
        if (m_environment.isServiceRunning && m_environment.isServiceRunning()) {
            if (m_environment.stopService)
                m_environment.stopService();
        } else {
            if (m_panes != nullptr)
                m_panes->setStatus(AppLanguage::lookup("STARTING"), false);
            // The wait cursor shows while the service manager is asked, and goes when it answers.
            const WaitCursor waiting;
            if (m_environment.startService)
                m_environment.startService();
        }
        return true;
    }
    if (m_listener) {
        stopServer();
        return true;
    }
    return startServer();
}

void ServerControl::refreshServer()
{
    PELRANO_ASSERT(m_thread.isCurrent());
    if (!m_listener)
        return;
    const bool samePort = m_listener->listeningPort() == m_environment.configuredPort();
    if (m_listener->isConnected() && samePort)
        return;
    log("Refreshing server");
    stopServer();
    restartAttempt(1);
}

bool ServerControl::startServerUntilListening()
{
    PELRANO_ASSERT(m_thread.isCurrent());
    if (m_retryAttempt != 0) {
        m_retryAttempt = 0;
        if (m_environment.cancelRetry)
            m_environment.cancelRetry();
    }
    m_untilListening = true;
    restartAttempt(1);
    return m_listener != nullptr;
}

std::chrono::seconds ServerControl::retryPause(int attempt)
{
    if (attempt < kRetryAttempts)
        return std::chrono::seconds(attempt);
    std::chrono::seconds pause(kRetryAttempts);
    for (int i = kRetryAttempts; i < attempt && pause < kLongestRetryPause; ++i)
        pause *= 2;
    return std::min(pause, kLongestRetryPause);
}

void ServerControl::restartAttempt(int attempt)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    m_retryAttempt = 0;
    const bool untilListening = m_untilListening;
    if (startServer()) {
        if (untilListening)
            log("Service started server");
        m_untilListening = false;
        return;
    }
    if ((!untilListening && attempt >= kRetryAttempts) || !m_environment.scheduleRetry) {
        m_untilListening = false;
        return;
    }
    const std::chrono::seconds pause = retryPause(attempt);
    if (untilListening) {
        UString line("Service could not start server, trying again in ");
        line += static_cast<std::int32_t>(pause.count());
        line += " s";
        m_logger.log(line);
    }
    m_retryAttempt = attempt + 1;
    m_environment.scheduleRetry(pause, [this] { restartAttempt(m_retryAttempt); });
}

} // namespace pelrano
