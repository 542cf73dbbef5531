#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/system/logger.h"
#include "core/text/core_class.h"
#include "core/text/ustring.h"
#include "core/threads/life_token.h"
#include "net/accounts/network_server_status_ui.h"
#include "net/protocol/protocol_job.h"

namespace pelrano {

class AppException;
class ProtocolJobManager;

// The category classifyError gives a failure. Only kTransient (never shown) and kCertificate
// (the retry hook first) change what reportError does; the rest are for subclasses and logs.
using AccountErrorKind = std::uint8_t;
inline constexpr AccountErrorKind kAccountErrorNone = 0;
inline constexpr AccountErrorKind kAccountErrorTransient = 3;
inline constexpr AccountErrorKind kAccountErrorWrongServer = 5;
inline constexpr AccountErrorKind kAccountErrorCertificate = 6;

// The protocol log of one run: the engine's lines (secrets already masked by the talker),
// LF-separated, each cut to kMaxLineBytes bytes and "..." when longer.
class ProtocolLogger : public Logger {
public:
    static constexpr std::int64_t kMaxLineBytes = 2000;
    using Logger::log;
    void log(const UString& line) override;
    DataBuffer& text() { return m_text; }

private:
    DataBuffer m_text;
};

// Runs chains of protocol jobs against one server account. A caller hands a job chain to runJob;
// the subclass checks the account, builds the engine (a ProtocolJobManager), wraps the chain in
// its login job and a LogoutJob and starts it. While the engine runs the manager keeps the
// protocol log (`logger()`, given to the engine as its status listener), passes progress,
// status and a busy mark to the status sink, and turns failures into user messages through
// classifyError (ordered, first match wins). A job given while an engine runs joins its chain.
// When the chain is done the engine is deleted and runCompleted (the caller's last job was
// completed) or runEndedEarly follows.
//
// Errors: always logged; a cancellation (code text -1) is never shown; kind 3 is never shown;
// others reach the sink's showError unless the run is quiet (a background job that started the
// run) or there is no sink.
//
// Lifetime: lifeWatch() lets code that called out into the manager find out whether it is
// still alive. The engine may end inside its own notification; the
// manager deletes it there. Main thread.
class ProtocolAccountManager : public CoreClass {
public:
    explicit ProtocolAccountManager(std::unique_ptr<NetworkServerStatusUI> statusUI);
    ~ProtocolAccountManager() override;
    ProtocolAccountManager(const ProtocolAccountManager&) = delete;
    ProtocolAccountManager& operator=(const ProtocolAccountManager&) = delete;

    // False (nothing shown) when only-if-idle and an engine runs; false after showing
    // "EMAIL_SERVER_REQUIRED" for an empty server. Otherwise notes the chain's last job.
    virtual bool prepare(const UString& server, ProtocolJob& chain, bool onlyIfIdle);
    // Installs the engine of a new run (busy, failure and log cleared). An engine still running
    // is kept until it reports its end, then deleted.
    virtual void setJobManager(std::unique_ptr<ProtocolJobManager> engine);
    // An alert of the text and the message suffix (the program's alert hook).
    virtual void showError(const UString& text);
    // runJob; then the run is quiet unless interactive (a background job that started a run).
    virtual bool addJob(std::unique_ptr<ProtocolJob> job, bool interactive);
    virtual bool requeueJob(ProtocolJob* job);
    virtual void setQuiet(bool quiet) { m_quiet = quiet; }
    virtual bool isSpecialCase() { return false; }
    virtual void setStatusUI(std::unique_ptr<NetworkServerStatusUI> statusUI)
    {
        m_statusUI = std::move(statusUI);
    }
    virtual void getTransferSizeText(UString& out);
    virtual void writeProgress(std::int64_t done, std::int64_t total);
    virtual void readProgress(std::int64_t done, std::int64_t total);
    virtual void setBusy(bool busy);
    // The protocol log, then the engine's last response (its first 1000 bytes, line ends shown).
    virtual void dumpLog(DataBuffer& out);
    virtual void showStatus(const UString& text);
    virtual void reportError(const UString& message, const AppException* error);
    virtual void markHandled(const UString& /*text*/, bool /*interactive*/) {}
    virtual bool handleRetry() { return false; }
    // Kind 3: markHandled, true; kind 6: handleRetry; else false.
    virtual bool handleEvent(AccountErrorKind kind, const UString& text, bool interactive);
    virtual AccountErrorKind classifyError(UString& detail, UString& text, const UString& message,
                                           DataBuffer& log, const AppException* error, bool connected);
    virtual void runCompleted() {}
    virtual void runEndedEarly() {}
    virtual void jobCompleted(ProtocolJob* job);
    virtual void jobFinished(ProtocolJob* /*job*/) {}
    virtual ProtocolJob* findJob(ProtocolJob::Predicate predicate, void* argument);
    // Ends a running engine at once, as if its chain had ended (no dropped-connection report).
    virtual void closeManager();
    virtual void connected() {}
    virtual void managerFinished(ProtocolJobManager& engine);
    virtual void errorOccurred(const UString& /*message*/, const AppException& /*error*/) {}
    virtual void aborted() { m_failed = true; }
    virtual void busyChanged(bool /*busy*/) {}
    virtual bool hasJobManager() { return m_engine != nullptr; }
    // The subclass checks its account, builds the chain and the engine and starts it. A failed
    // run deletes the chain.
    virtual bool runJob(std::unique_ptr<ProtocolJob> job) = 0;

    LifeWatch lifeWatch() const { return m_life.watch(); }
    ProtocolJobManager* engine() const { return m_engine.get(); }
    ProtocolLogger& logger() { return *m_logger; }
    NetworkServerStatusUI* statusUI() const { return m_statusUI.get(); }
    bool isQuiet() const { return m_quiet; }
    bool hasFailed() const { return m_failed; }
    bool finalJobCompleted() const { return m_finalJobCompleted; }
    const UString& serverText() const { return m_serverText; }
    void setMessageSuffix(const UString& suffix) { m_messageSuffix = suffix; }

protected:
    // Replaces the server text that prepare noted (a placeholder that passed the checks).
    void setServerText(const UString& server) { m_serverText = server; }

private:
    class Listener;

    ProtocolJob* m_lastJob = nullptr;
    std::unique_ptr<ProtocolLogger> m_logger;
    std::unique_ptr<ProtocolJobManager> m_engine;
    // Engines replaced while they ran, deleted when they report their end.
    std::vector<std::unique_ptr<ProtocolJobManager>> m_replacedEngines;
    bool m_finalJobCompleted = false;
    bool m_quiet = false;
    bool m_failed = false;
    UString m_messageSuffix;
    UString m_serverText;
    std::unique_ptr<NetworkServerStatusUI> m_statusUI;
    std::unique_ptr<Listener> m_listener;
    LifeToken m_life;
};

} // namespace pelrano
