#include "app/news/twitter_manager.h"

#include "app/news/rss_parser.h"
#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"

namespace pelrano {

NewsConnection::NewsConnection(EventLoop& loop, TwitterManager& manager, std::int64_t maxBytes)
    : CappedHTTPConnection(loop, maxBytes), m_newsManager(manager)
{
    setLogger(&m_quietLogger);
    setAutoDelete(true);
}

NewsConnection::~NewsConnection()
{
    setLogger(nullptr);
}

void NewsConnection::destroy()
{
    if (!m_answered && !m_reported) {
        m_reported = true;
        m_newsManager.showMessage(UString("The connection closed without an answer"), nullptr);
    }
    m_newsManager.connectionClosed(this);
}

void NewsConnection::report(const UString& text, const AppException& error)
{
    if (m_reported)
        return;
    m_reported = true;
    m_newsManager.errorOccurred(text, error);
    m_newsManager.showMessage(text, &error);
}

void NewsConnection::handleError(const AppException& error)
{
    report(error.message, error);
    CappedHTTPConnection::handleError(error);
}

void NewsConnection::handleResponse(const UString&, const UString& status, CMIMEHeader&, DataSource& body)
{
    m_answered = true;
    if (status != "200") {
        UString text = AppLanguage::lookup("WEB_SERVER_ERROR");
        text += status;
        report(text, AppException(kErrUnexpected, text, "handleResponse"));
        return;
    }
    if (!bodyWithinCap(body)) {
        const UString text("The download is larger than its limit");
        report(text, AppException(kErrUnexpected, text, "handleResponse"));
        return;
    }
    m_newsManager.handleDocument(body);
}

TwitterManager::TwitterManager(Environment environment) : m_environment(std::move(environment))
{
}

TwitterManager::~TwitterManager()
{
    // The connection calls back into the manager while it closes: forget it first.
    NewsConnection* connection = std::exchange(m_connection, nullptr);
    delete connection;
}

void TwitterManager::log(const char* line)
{
    if (m_environment.logger != nullptr)
        m_environment.logger->log(line);
}

void TwitterManager::logException(const char* prefix, const CException& error)
{
    if (m_environment.logger != nullptr)
        m_environment.logger->logException(prefix, error);
}

void TwitterManager::idle()
{
    if (m_environment.newsHidden() || m_connection != nullptr)
        return;
    const double now = m_environment.now();
    if (now - m_lastDownloadTime > kDownloadInterval) {
        m_lastDownloadTime = now;
        startDownload();
    }
}

void TwitterManager::startDownload()
{
    if (m_connection != nullptr || m_environment.loop == nullptr || m_environment.feedURL.isEmpty())
        return;
    log("Twitter setup");
    auto* connection = new NewsConnection(*m_environment.loop, *this, m_environment.maxBytes);
    m_connection = connection;
    try {
        connection->sendRequest(m_environment.feedURL, nullptr, nullptr);
    } catch (const CException& error) {
        logException("Error in twitter connection", error);
        // Not started: released, so the schedule tries again. One that closed on the way has
        // been released already.
        if (m_connection == connection) {
            m_connection = nullptr;
            delete connection;
        }
        return;
    }
    if (m_connection != nullptr)
        log("Connected to Twitter");
}

void TwitterManager::handleDocument(DataSource& body)
{
    log("Got Twitter document");
    try {
        m_messages.clear();
        RSSParser parser(m_messages);
        parser.parse(body);
        if (m_messages.size() > kMaxMessages)
            m_messages.resize(kMaxMessages);
        m_nextMessageIndex = 0;
    } catch (const CException& error) {
        logException("Error handling twitter doc", error);
    }
    log("Finished twitter document");
}

void TwitterManager::connectionClosed(NewsConnection* connection)
{
    if (connection != m_connection) {
        delete connection;
        return;
    }
    log("Closing Twitter");
    m_connection = nullptr;
    delete connection;
    log("Closed twitter");
}

void TwitterManager::errorOccurred(const UString&, const AppException&)
{
    const double now = m_environment.now();
    ++m_errorCount;
    if (m_errorCount < 3) {
        m_lastDownloadTime = now - kDownloadInterval + kShortRetry;
        return;
    }
    ++m_errorCount;
    if (m_errorCount < 10)
        m_lastDownloadTime = now - kDownloadInterval + kLongRetry;
}

void TwitterManager::showMessage(const UString& text, const AppException*)
{
    UString line("Twitter error: ");
    line += text;
    if (m_environment.logger != nullptr)
        m_environment.logger->log(line);
    if (m_messages.empty())
        m_messages.emplace_back(kLoadError);
}

bool TwitterManager::nextMessage(UString& text)
{
    try {
        if (m_environment.newsHidden() || m_messages.empty())
            return false;
        const double now = m_environment.now();
        if (now - m_lastMessageTime < kMessageInterval)
            return false;
        m_lastMessageTime = now;
        if (m_nextMessageIndex >= m_messages.size() || m_nextMessageIndex >= kMaxMessages)
            m_nextMessageIndex = 0;
        text = m_messages[m_nextMessageIndex++];
        return true;
    } catch (const CException& error) {
        logException("Error in next twitter message", error);
        return false;
    }
}

} // namespace pelrano
