#include "net/accounts/protocol_account_manager.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "net/http/http_text.h"
#include "net/protocol/protocol_job_manager.h"
#include "net/sockets/socket_errors.h"

namespace pelrano {

// Forwards the engine's notifications to the manager, and nothing once the manager is gone.
class ProtocolAccountManager::Listener : public ProtocolJobManagerListener {
public:
    explicit Listener(ProtocolAccountManager* manager) : m_manager(manager) {}
    void detach() { m_manager = nullptr; }

    void allJobsDone(ProtocolJobManager& engine) override
    {
        if (m_manager != nullptr)
            m_manager->managerFinished(engine);
    }
    void writeProgress(std::int64_t written, std::int64_t total) override
    {
        if (m_manager != nullptr)
            m_manager->writeProgress(written, total);
    }
    void readProgress(std::int64_t received, std::int64_t expected) override
    {
        if (m_manager != nullptr)
            m_manager->readProgress(received, expected);
    }
    void jobCompleted(ProtocolJob& job) override
    {
        if (m_manager != nullptr)
            m_manager->jobCompleted(&job);
    }
    void jobFinished(ProtocolJob& job) override
    {
        if (m_manager != nullptr)
            m_manager->jobFinished(&job);
    }
    void showStatus(const UString& text) override
    {
        if (m_manager != nullptr)
            m_manager->showStatus(text);
    }
    void listenerValue(std::int32_t value) override
    {
        if (m_manager != nullptr)
            m_manager->setBusy(value != 0);
    }
    void showMessage(const UString& text, const AppException* error) override
    {
        if (m_manager != nullptr)
            m_manager->reportError(text, error);
    }
    void connected() override
    {
        if (m_manager != nullptr)
            m_manager->connected();
    }
    void errorOccurred(const UString& text, const AppException& error) override
    {
        if (m_manager != nullptr)
            m_manager->errorOccurred(text, error);
    }
    void aborted() override
    {
        if (m_manager != nullptr)
            m_manager->aborted();
    }

private:
    ProtocolAccountManager* m_manager;
};

namespace {

constexpr std::int64_t kDumpedResponseBytes = 1000;

// The socket numbers (socket_errors.h) start here.
constexpr std::int32_t kFirstSocketCode = 10000;

// The number that ends the text after a blank ("... could not be made. 10061").
bool lastNumber(const UString& text, std::int32_t& value)
{
    const std::string bytes = utf8Of(text);
    const std::size_t blank = bytes.rfind(' ');
    if (blank == std::string::npos || blank + 1 >= bytes.size())
        return false;
    const auto result = std::from_chars(bytes.data() + blank + 1, bytes.data() + bytes.size(), value);
    return result.ec == std::errc() && result.ptr == bytes.data() + bytes.size();
}

bool codeIs(const AppException* error, std::int32_t code)
{
    return error != nullptr && error->code == code;
}

bool containsIgnoringCase(const UString& text, const char* part)
{
    return text.indexOfIgnoreCase(part, 0, text.length()) >= 0;
}

void appendText(DataBuffer& out, const std::string& text)
{
    out.appendBytes(text.data(), static_cast<std::int64_t>(text.size()));
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

void ProtocolLogger::log(const UString& line)
{
    if (line.isEmpty())
        return;
    if (m_text.length() > 0)
        m_text.appendByte('\n');
    std::string bytes = utf8Of(line);
    replaceAll(bytes, "\r\n", "\n");
    if (static_cast<std::int64_t>(bytes.size()) > kMaxLineBytes) {
        bytes.resize(static_cast<std::size_t>(kMaxLineBytes));
        bytes += "...";
    }
    appendText(m_text, bytes);
    if (bytes.find('\n') != std::string::npos)
        m_text.appendByte('\n');
}

ProtocolAccountManager::ProtocolAccountManager(std::unique_ptr<NetworkServerStatusUI> statusUI)
    : m_logger(std::make_unique<ProtocolLogger>()), m_statusUI(std::move(statusUI))
{
}

ProtocolAccountManager::~ProtocolAccountManager()
{
    m_life.end();
    m_engine.reset();
    m_replacedEngines.clear();
    m_logger.reset();
    m_statusUI.reset();
    if (m_listener != nullptr)
        m_listener->detach();
    m_listener.reset();
}

bool ProtocolAccountManager::prepare(const UString& server, ProtocolJob& chain, bool onlyIfIdle)
{
    if (m_engine != nullptr && onlyIfIdle)
        return false;
    if (server.isEmpty()) {
        showError(AppLanguage::lookup("EMAIL_SERVER_REQUIRED"));
        return false;
    }
    m_finalJobCompleted = false;
    m_lastJob = chain.getLastJob(false);
    m_serverText = server;
    return true;
}

void ProtocolAccountManager::setJobManager(std::unique_ptr<ProtocolJobManager> engine)
{
    setBusy(true);
    m_failed = false;
    m_logger->text().clear();
    if (m_engine != nullptr)
        m_replacedEngines.push_back(std::move(m_engine));
    m_engine = std::move(engine);
    if (m_listener == nullptr)
        m_listener = std::make_unique<Listener>(this);
    m_engine->setListener(m_listener.get());
    busyChanged(true);
}

void ProtocolAccountManager::showError(const UString& text)
{
    UString message = text;
    message += m_messageSuffix;
    showAlertMessage(message);
}

bool ProtocolAccountManager::addJob(std::unique_ptr<ProtocolJob> job, bool interactive)
{
    if (job == nullptr)
        return false;
    const bool idle = m_engine == nullptr || m_engine->getCurrentJob() == nullptr;
    if (!runJob(std::move(job)))
        return false;
    if (interactive)
        m_quiet = false;
    else if (idle)
        m_quiet = true;
    return true;
}

bool ProtocolAccountManager::requeueJob(ProtocolJob* job)
{
    return m_engine != nullptr && m_engine->moveJobToEnd(job);
}

void ProtocolAccountManager::getTransferSizeText(UString& out)
{
    if (m_engine != nullptr)
        m_engine->getTransferSizeText(out);
    else
        out.clear();
}

void ProtocolAccountManager::writeProgress(std::int64_t done, std::int64_t total)
{
    if (m_statusUI != nullptr)
        m_statusUI->writeProgress(done, total);
}

void ProtocolAccountManager::readProgress(std::int64_t done, std::int64_t total)
{
    if (m_statusUI != nullptr)
        m_statusUI->readProgress(done, total);
}

void ProtocolAccountManager::setBusy(bool busy)
{
    if (m_statusUI != nullptr)
        m_statusUI->setBusy(busy);
}

void ProtocolAccountManager::showStatus(const UString& text)
{
    if (m_statusUI != nullptr)
        m_statusUI->showStatus(text);
}

void ProtocolAccountManager::dumpLog(DataBuffer& out)
{
    out.appendSource(m_logger->text());
    if (m_engine == nullptr)
        return;
    DataSource& buffer = m_engine->getResponseBuffer();
    const std::int64_t length = buffer.length();
    if (length == 0)
        return;
    appendText(out, "\r\nLast buffer(" + std::to_string(length) + "): [\r\n");
    std::string text = utf8Of(textFromBytes(bytesOf(buffer, 0, std::min(length, kDumpedResponseBytes))));
    if (text.find('\n') != std::string::npos) {
        replaceAll(text, "\r", "^r");
        replaceAll(text, "\n", "^n\n");
    } else {
        replaceAll(text, "\r", "^r\r");
    }
    appendText(out, text);
    appendText(out, "\r\n]");
}

void ProtocolAccountManager::reportError(const UString& message, const AppException* error)
{
    m_failed = true;
    const bool interactive = !m_quiet;
    m_logger->log(message);
    if (codeIs(error, kErrAborted))
        return;
    DataBuffer log;
    dumpLog(log);
    const bool connected = m_engine != nullptr && m_engine->isConnected();
    UString detail;
    UString text;
    const AccountErrorKind kind = classifyError(detail, text, message, log, error, connected);
    if (!message.isEmpty() && text.indexOf(message, 0, text.length()) < 0)
        text.appendComponent(message, "\r\n");
    const LifeWatch life = m_life.watch();
    if (handleEvent(kind, text, interactive) || life.ended())
        return;
    if (m_quiet || m_statusUI == nullptr)
        return;
    if (text.isEmpty() && error != nullptr) {
        text = error->message;
        if (!text.isEmpty())
            text += ": ";
        text += error->codeText;
    }
    text += m_messageSuffix;
    DataBuffer freshLog;
    dumpLog(freshLog);
    m_statusUI->showError(text, detail, freshLog);
}

bool ProtocolAccountManager::handleEvent(AccountErrorKind kind, const UString& text, bool interactive)
{
    if (kind == kAccountErrorTransient) {
        markHandled(text, interactive);
        return true;
    }
    if (kind == kAccountErrorCertificate)
        return handleRetry();
    return false;
}

AccountErrorKind ProtocolAccountManager::classifyError(UString& detail, UString& text, const UString& given,
                                                       DataBuffer& /*log*/, const AppException* error,
                                                       bool /*connected*/)
{
    text.clear();
    // Socket failures carry a socket number (as their code, or as the last word of their text)
    // whose English text ("Connection refused") is what the rules below look for; the message
    // itself is in the user's language.
    UString message = given;
    std::int32_t code = 0;
    if (error != nullptr && error->code >= kFirstSocketCode)
        code = error->code;
    else if (!lastNumber(given, code) || code < kFirstSocketCode)
        code = 0;
    if (code != 0) {
        message += " ";
        message += socketErrorText(code);
    }
    // A certificate that failed verification carries the code -9807 (or names it): the
    // user is told that the certificate is not valid, whichever way it came.
    if (codeIs(error, -9807)) {
        detail = "e9807";
        text = AppLanguage::lookup("ERR_INVALID_CERT");
        return kAccountErrorCertificate;
    }
    if (containsIgnoringCase(message, "Socket is not connected")) {
        detail = "temporary";
        return kAccountErrorTransient;
    }
    if (containsIgnoringCase(message, "-9807") ||
        containsIgnoringCase(message, "certificate verify failed")) {
        detail = "e9807";
        text = AppLanguage::lookup("ERR_INVALID_CERT");
        return kAccountErrorCertificate;
    }
    if (containsIgnoringCase(message, "Connection refused")) {
        detail = "wrongPort";
        text = AppLanguage::lookup("EMAIL_SERVER_WRONG_ERROR");
        return kAccountErrorWrongServer;
    }
    static constexpr const char* kUnreachable[] = {"timed out",
                                                   "No route to host",
                                                   "Network is unreachable",
                                                   "Network is down",
                                                   "Connection was dropped by server",
                                                   "-9806",
                                                   "-9810",
                                                   "domain(12) 8"};
    bool unreachable = codeIs(error, kErrTimeout);
    for (const char* part : kUnreachable)
        unreachable = unreachable || containsIgnoringCase(message, part);
    if (unreachable) {
        detail = "serverWrong";
        text = AppLanguage::lookup("EMAIL_SERVER_WRONG_ERROR");
        return kAccountErrorWrongServer;
    }
    return kAccountErrorNone;
}

void ProtocolAccountManager::jobCompleted(ProtocolJob* job)
{
    if (job != nullptr && job == m_lastJob)
        m_finalJobCompleted = true;
}

ProtocolJob* ProtocolAccountManager::findJob(ProtocolJob::Predicate predicate, void* argument)
{
    return m_engine != nullptr ? m_engine->findJob(predicate, argument) : nullptr;
}

void ProtocolAccountManager::closeManager()
{
    if (m_engine == nullptr)
        return;
    m_engine->setResponsePending(false);
    managerFinished(*m_engine);
}

void ProtocolAccountManager::managerFinished(ProtocolJobManager& engine)
{
    if (&engine != m_engine.get()) {
        std::erase_if(m_replacedEngines, [&](const auto& replaced) { return replaced.get() == &engine; });
        return;
    }
    if (!m_failed && !m_finalJobCompleted && engine.isConnected() && engine.awaitingResponse()) {
        const LifeWatch life = m_life.watch();
        reportError(AppLanguage::lookup("ERR_CONNECTION_DROPPED_UNEXPECTEDLY"), nullptr);
        if (life.ended())
            return;
    }
    m_engine.reset();
    m_lastJob = nullptr;
    busyChanged(false);
    if (m_statusUI != nullptr)
        m_statusUI->setBusy(false);
    if (m_finalJobCompleted)
        runCompleted();
    else
        runEndedEarly();
}

} // namespace pelrano
