/*
 * Fetches the news feed on a schedule and hands its texts out one at a time. The idle step starts
 * a download through a protocol object; the job passes the finished document back to be parsed
 * into the message list, and the listener calls report failures and the end. Fetching and showing
 * share that list but run on separate clocks. The protocol pointer doubles as the "fetch under
 * way" flag.
 */
#include "app/news/twitter_manager.h"

#include "app/news/rss_parser.h"
#include "app/updater/capped_connection.h"
#include "core/bytes/data_buffer.h"
#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "net/http/http_message.h"
#include "net/http/http_text.h"

namespace pelrano {

GetTwitterJob::GetTwitterJob(const UString& path, TwitterManager& manager, std::int64_t maxBytes)
    : GetFileJob(path, nullptr), m_newsManager(manager), m_maxBytes(maxBytes)
{
}

GetTwitterJob::~GetTwitterJob() = default;

void GetTwitterJob::gotFile(DataSource& data)
{
    m_newsManager.handleDocument(data);
}

void GetTwitterJob::handleReadProgress(std::int64_t received, std::int64_t /*expected*/)
{
    // The count covers the head as well as the body, hence the allowance; handleDocument tests the
    // body alone against the exact bound.
    if (received > m_maxBytes + CappedHTTPConnection::kHeadAllowance)
        throwAppException(
            AppException(kErrUnexpected, CappedHTTPConnection::kTooLargeText, "handleReadProgress"));
}

TwitterManager::TwitterManager(Environment environment) : m_environment(std::move(environment))
{
}

// The protocol object's destructor drops its job without telling its listener.
TwitterManager::~TwitterManager() = default;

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
    if (m_environment.newsHidden() || m_protocol != nullptr)
        return;
    const double now = m_environment.now();
    // m_lastDownloadTime starts at 0, so with a clock of absolute seconds the first pass fetches
    // at once. It is stamped before the start, so a start that raises waits the full interval,
    // unless errorOccurred moves the time.
    if (now - m_lastDownloadTime > kDownloadInterval) {
        m_lastDownloadTime = now;
        startDownload();
    }
}

void TwitterManager::startDownload()
{
    if (m_protocol != nullptr || m_environment.loop == nullptr || m_environment.feedURL.isEmpty())
        return;
    try {
        log("Twitter setup");
        if (!CappedHTTPConnection::isHttpsAddress(m_environment.feedURL))
            throwAppException(
                AppException(kErrUnexpected, CappedHTTPConnection::kHttpsOnlyText, "startDownload"));
        m_protocol =
            std::make_unique<HTTPClientProtocol>(*m_environment.loop, &m_nullLogger, m_environment.feedURL);
        // The https rule and the listener are in place before the job is handed over, so they hold
        // for the whole exchange.
        m_protocol->jobProtocol().setHttpsOnly(true);
        m_protocol->setListener(this);
        const UString path = splitURLComponents(m_environment.feedURL).path;
        m_protocol->setCurrentJob(std::make_unique<GetTwitterJob>(path, *this, m_environment.maxBytes));
        log("Connected to Twitter");
    } catch (const CException& error) {
        logException("Error in twitter connection", error);
        // Not started: released, so the schedule tries again.
        m_protocol.reset();
    }
}

void TwitterManager::handleDocument(DataSource& data)
{
    log("Got Twitter document");
    try {
        DataBuffer body;
        extractHTTPBody(body, data);
        if (body.length() > m_environment.maxBytes)
            throwAppException(
                AppException(kErrUnexpected, CappedHTTPConnection::kTooLargeText, "handleDocument"));
        // The old texts go once the body has passed the bound; an oversized one leaves them in
        // place. If the parse raises, the texts appended so far stay, and the trimming and index
        // reset below are skipped.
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

void TwitterManager::allJobsDone(ProtocolJobManager& /*manager*/)
{
    log("Closing Twitter");
    m_protocol.reset();
    log("Closed twitter");
}

void TwitterManager::errorOccurred(const UString&, const AppException&)
{
    const double now = m_environment.now();
    ++m_errorCount;
    if (m_errorCount < 3) {
        // Backdates the last fetch so that idle's test passes after the short wait: with now at
        // 5000 it becomes 1410, and 3600 seconds have passed once the clock is beyond 5010.
        m_lastDownloadTime = now - kDownloadInterval + kShortRetry;
        return;
    }
    // From the third failure on, the count rises by two per call. It reaches 4, 6 and 8, which
    // give the long retry, and then 10, which leaves the hourly schedule as it is.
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
    // Texts from an earlier fetch are kept in preference to the error text; the next document that
    // passes the bound clears either.
    if (m_messages.empty())
        m_messages.emplace_back(kLoadError);
}

bool TwitterManager::nextMessage(UString& text)
{
    try {
        if (m_environment.newsHidden() || m_messages.empty())
            return false;
        const double now = m_environment.now();
        // The time is stamped just when a text is handed out, so passes with an empty list use up
        // no waiting time.
        if (now - m_lastMessageTime < kMessageInterval)
            return false;
        m_lastMessageTime = now;
        // Wraps after the last text, and also covers an index left over from a longer list or a
        // list left untrimmed when a parse raised.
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
