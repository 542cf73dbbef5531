#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/text/ustring.h"
#include "core/threads/owning_thread.h"

namespace pelrano {

class ConditionalLogger;
class Listener;
class ServerStatus;
class ServerStatusPanes;

// The program's own print server: at most one Listener, started, stopped, toggled and
// refreshed here, its state kept in the ServerStatus for the status display and file.
//
// Start: the configured port is tried; when binding it (kErrBindingSocket) or making the socket
// (kErrSystemCall) fails on a port from kFirstFallbackPort to kLastFallbackPort, the next port is
// tried, so 8080 goes on up to 8084 at most; the port that works is stored as the configured one.
// Every attempt is bracketed as a status period of the logger ("Starting server"; the failure as
// the verbose line "Starting Server: <message> <code>").
//
// Refresh (the idle task's periodic check): a listener whose socket still listens on the
// configured port is left alone; a dead one, or one on another port, is stopped and started
// again. A restart that fails is retried from a timer, 1, 2, ... 10 s after each failed
// attempt, never by sleeping on the loop thread; any start or stop ends the retries.
//
// The service's start (startServerUntilListening) is retried the same way, and past those ten
// attempts goes on with a pause that doubles up to kLongestRetryPause, until the server
// listens: a port another program holds at start is taken once it is free. The status keeps the
// last start error until then.
//
// The loop thread only (the thread that makes it): each call checks it, and a call from another
// thread stops the program.
class ServerControl {
public:
    static constexpr std::uint16_t kFirstFallbackPort = 8080;
    static constexpr std::uint16_t kLastFallbackPort = 8083;
    static constexpr int kRetryAttempts = 10;
    static constexpr std::chrono::seconds kLongestRetryPause{60};

    struct Environment {
        // A new listener, not listening yet; required.
        std::function<std::unique_ptr<Listener>()> makeListener;
        // Opens the listener's socket on the port; raises as Listener::startListen. Empty:
        // Listener::startListen.
        std::function<void(Listener& listener, std::uint16_t port)> listen;
        // The settings' server port, and storing the port that works.
        std::function<std::uint16_t()> configuredPort;
        std::function<void(std::uint16_t port)> storePort;
        // The host's first IPv4 address (empty for none), and all of them, one per line (the
        // log gets them on one line, separated by ", ").
        std::function<UString()> localAddress;
        std::function<bool(UString& lines)> localAddresses;
        // Runs `retry` once after `delay`, replacing a pending one; cancelRetry drops it.
        std::function<void(std::chrono::milliseconds delay, std::function<void()> retry)> scheduleRetry;
        std::function<void()> cancelRetry;
        // Desktop: the program's service (installed, running, start, stop). Empty: none.
        std::function<bool()> hasService;
        std::function<bool()> isServiceRunning;
        std::function<void()> startService;
        std::function<void()> stopService;
        // The firewall check, run first by every toggle (it does its work once per run).
        std::function<void()> checkFirewall;
        bool serviceMode = false;
    };

    // The logger and the status are borrowed and must outlive this object.
    ServerControl(ConditionalLogger& logger, ServerStatus& status, Environment environment);
    ~ServerControl();
    ServerControl(const ServerControl&) = delete;
    ServerControl& operator=(const ServerControl&) = delete;

    // Desktop: the status tab's panes (null until the main window exists).
    void setPanes(ServerStatusPanes* panes) { m_panes = panes; }

    // True when a listener runs at the end (at once, changing nothing, when one ran already).
    bool startServer();
    // The service's start: startServer, retried from the timer after each failure (retryPause)
    // until the server listens. Logs "Service started server" once it listens, and each failure
    // as "Service could not start server, trying again in <n> s". True when it listens at once.
    bool startServerUntilListening();
    // The pause after failed attempt `attempt` (from 1): attempt seconds for the first
    // kRetryAttempts - 1, then doubling up to kLongestRetryPause.
    static std::chrono::seconds retryPause(int attempt);
    // True when it stopped a listener (logs the text of "SERVER_STOPPED"); false, doing
    // nothing, when there was none. Pending retries end either way.
    bool stopServer();
    // Runs the firewall check first. Then, on a desktop with the program's service installed:
    // stops or starts that service (true). Otherwise stops the own listener (true) or starts one
    // (startServer's result).
    bool toggleServer();
    // See the class comment.
    void refreshServer();

    // The running listener; null when stopped.
    Listener* listener() const { return m_listener.get(); }
    // Set by a start that gave up; the main window then stays shown.
    bool keepWindowShown() const { return m_keepWindowShown; }
    // Whether a restart waits for its next attempt.
    bool retryPending() const { return m_retryAttempt != 0; }

private:
    void log(const char* line);
    void clearState();
    void showAddress(const UString& address, const UString& port);
    void restartAttempt(int attempt);

    ConditionalLogger& m_logger;
    ServerStatus& m_status;
    Environment m_environment;
    ServerStatusPanes* m_panes = nullptr;
    std::unique_ptr<Listener> m_listener;
    bool m_keepWindowShown = false;
    // The number of the next restart attempt while one is pending; 0 otherwise.
    int m_retryAttempt = 0;
    // The retries go on until the server listens (startServerUntilListening).
    bool m_untilListening = false;
    OwningThread m_thread;
};

} // namespace pelrano
