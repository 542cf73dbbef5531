#include "app/queue_chore.h"

#include "core/errors/c_exception.h"
#include "core/system/logger.h"
#include "core/text/app_exception.h"

namespace pelrano {

QueueChore::QueueChore(Hooks hooks) : m_hooks(std::move(hooks))
{
    m_lastServerCheck = m_hooks.monotonicMillis();
}

void QueueChore::log(const char* line) const
{
    if (m_hooks.logger != nullptr)
        m_hooks.logger->log(line);
}

void QueueChore::trace(const char* line) const
{
    if (m_tracing && m_hooks.logVerbose)
        m_hooks.logVerbose(UString(line));
}

void QueueChore::reloadSettings()
{
    if (!m_hooks.reloadSettingsIfChanged)
        return;
    const std::uint16_t port = m_hooks.serverPort ? m_hooks.serverPort() : 0;
    m_hooks.reloadSettingsIfChanged();
    if (m_hooks.serverPort && m_hooks.serverPort() != port) {
        if (m_hooks.logLine)
            m_hooks.logLine(UString("Port changed. Restarting server"));
        if (m_hooks.stopServer)
            m_hooks.stopServer();
        if (m_hooks.startServer)
            m_hooks.startServer();
    }
}

void QueueChore::RunChore(std::int32_t* sleep)
{
    if (sleep != nullptr)
        *sleep = 10;
    const std::int64_t passStart = m_hooks.monotonicMillis();
    bool tracingPass = false;
    try {
        if (!m_initialised) {
            log("Init queue idle");
            m_initialised = true;
            m_lastRunMillis = passStart;
            tracingPass = m_tracing = true;
            if (m_hooks.serviceMode) {
                // The start logs "Service started server" once the server listens.
                log("Service starting server");
                if (m_hooks.startServer)
                    m_hooks.startServer();
            }
        }
        const std::int64_t now = m_hooks.monotonicMillis();
        const std::int64_t elapsed = now - m_lastRunMillis;
        const bool placed = m_hooks.windowPlaced && m_hooks.windowPlaced();
        if (elapsed < (placed ? kPlacedIntervalMillis : kMinimumIntervalMillis)) {
            m_tracing = false;
            return;
        }
        m_lastRunMillis = now;

        if (m_hooks.serviceMode || !(m_hooks.hasService && m_hooks.hasService())) {
            if (now - m_lastServerCheck > kServerCheckMillis || elapsed > kLongPauseMillis) {
                m_lastServerCheck = now;
                if (m_hooks.refreshServer)
                    m_hooks.refreshServer();
                // A copy of the settings that the desktop wrote is read before this instance
                // saves its own over it.
                if (m_hooks.serviceMode)
                    reloadSettings();
                if (m_hooks.saveSettings)
                    m_hooks.saveSettings();
            }
        }
        m_lastRunMillis = m_hooks.monotonicMillis();

        trace("processQueue");
        if (m_hooks.processQueue)
            m_hooks.processQueue();
        if (m_hooks.fileChores)
            m_hooks.fileChores();
        if (!m_hooks.serviceMode && m_hooks.clipIdle) {
            trace("CM idle");
            m_hooks.clipIdle();
        }
        if (m_hooks.relayIdle) {
            trace("PEM idle");
            m_hooks.relayIdle();
        }
        if (m_hooks.checkVersions) {
            trace("V idle");
            m_hooks.checkVersions();
        }
        if (m_hooks.refreshServerStatus)
            m_hooks.refreshServerStatus();
        if (m_hooks.serviceMode)
            reloadSettings();
        if (m_hooks.newsIdle) {
            trace("T idle");
            m_hooks.newsIdle();
        }
        if (m_hooks.bannerIdle)
            m_hooks.bannerIdle();
        if (!m_hooks.serviceMode && m_hooks.updaterIdle) {
            trace("Updater idle");
            m_hooks.updaterIdle();
        }
        if (!m_hooks.serviceMode && m_hooks.placeWindow)
            m_hooks.placeWindow();
        if (m_hooks.runPendingCallbacks)
            m_hooks.runPendingCallbacks(passStart);
    } catch (const CException& e) {
        UString line("Error processing queue:");
        line += AppException(e).codeText;
        if (m_hooks.logLine)
            m_hooks.logLine(line);
    }
    if (tracingPass)
        trace("End queue idle");
    m_tracing = false;
}

} // namespace pelrano
