#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/system/logger.h"
#include "core/text/ustring.h"
#include "net/files/http_client_protocol.h"
#include "net/protocol/file_system_jobs.h"
#include "net/protocol/protocol_job_manager.h"

namespace pelrano {

class AppException;
class EventLoop;
class TwitterManager;

// The news feed's fetch: one GET of the feed's path through the manager's protocol object. The
// document, once whole, goes to the manager's handleDocument. A fetch whose bytes pass the bound
// (plus an allowance for the head) fails as a read failure does, with AppException kErrUnexpected
// "The download is larger than its limit".
class GetTwitterJob : public GetFileJob {
public:
    GetTwitterJob(const UString& path, TwitterManager& manager, std::int64_t maxBytes);
    ~GetTwitterJob() override;

    void gotFile(DataSource& data) override;
    void handleReadProgress(std::int64_t received, std::int64_t expected) override;

private:
    TwitterManager& m_newsManager;
    std::int64_t m_maxBytes;
};

// The news of the maker in the main window: the feed, an RSS document, is fetched once an hour
// (sooner after a failure: 10 s after the first two reported failures of the run, 60 s after
// the next three, then hourly; the count is never reset) and the prefixed item descriptions
// (RSSParser), at most the first 10, are handed out one every 20 s in document order, starting
// over after the last. A failure with no texts held adds the text "Error loading news". While
// the news are hidden nothing is fetched or handed out; a fetch under way still completes.
// Without a feed address (no web host) nothing is ever fetched.
//
// Log lines (through the environment's logger): "Twitter setup", "Connected to Twitter", "Error
// in twitter connection", "Got Twitter document", "Error handling twitter doc", "Finished
// twitter document", "Closing Twitter", "Closed twitter", "Twitter error: " and the message,
// "Error in next twitter message".
//
// The fetch is an HTTPClientProtocol of its own (its lines go to a NullLogger) running one
// GetTwitterJob; redirects are followed to https addresses only. The protocol object reports
// back as its listener: a failure of the exchange (connection, TLS, read, time-out, the bound)
// reaches errorOccurred and then showMessage, one it reports as an error status (an error
// answer such as a 500, a dropped connection) only showMessage; allJobsDone releases it after
// every fetch. A start that raises at once releases it too, so the schedule tries again.
//
// Main thread only. Made once by the main document in desktop mode; a fetch under way is
// deleted with the manager, without calling back.
class TwitterManager : public ProtocolJobManagerListener {
public:
    static constexpr double kDownloadInterval = 3600;
    static constexpr double kMessageInterval = 20;
    static constexpr std::size_t kMaxMessages = 10;
    static constexpr double kShortRetry = 10;
    static constexpr double kLongRetry = 60;
    static constexpr const char* kFeedPath = "/news/news.rss";
    static constexpr const char* kLoadError = "Error loading news";

    struct Environment {
        // No loop: nothing is fetched.
        EventLoop* loop = nullptr;
        // "https://" + web host + kFeedPath; empty: nothing is fetched.
        UString feedURL;
        // Absolute time in seconds.
        std::function<double()> now;
        // The settings' news-hidden state, read afresh at every pass.
        std::function<bool()> newsHidden;
        Logger* logger = nullptr;
        std::int64_t maxBytes = std::int64_t{1} << 20;
    };

    explicit TwitterManager(Environment environment);
    ~TwitterManager() override;
    TwitterManager(const TwitterManager&) = delete;
    TwitterManager& operator=(const TwitterManager&) = delete;

    // The idle step: starts a fetch when one is due and none runs.
    void idle();
    // The next text to show, when one is due: true with `text` set.
    bool nextMessage(UString& text);

    // The fetched document: the HTTP message as received (a bare document is taken whole). A
    // body beyond the bound, or one that does not parse, keeps the texts of the failure's point.
    void handleDocument(DataSource& data);
    // The protocol object's reports.
    void allJobsDone(ProtocolJobManager& manager) override;
    void errorOccurred(const UString& text, const AppException& error) override;
    void showMessage(const UString& text, const AppException* error) override;

    bool downloading() const { return m_protocol != nullptr; }
    // When the next fetch falls due (absolute seconds).
    double nextDownloadDue() const { return m_lastDownloadTime + kDownloadInterval; }
    const std::vector<UString>& messages() const { return m_messages; }

private:
    void startDownload();
    void log(const char* line);
    void logException(const char* prefix, const CException& error);

    Environment m_environment;
    // Before the protocol object, which logs to it until it is gone.
    NullLogger m_nullLogger;
    std::unique_ptr<HTTPClientProtocol> m_protocol;
    double m_lastDownloadTime = 0;
    double m_lastMessageTime = 0;
    std::vector<UString> m_messages;
    std::size_t m_nextMessageIndex = 0;
    std::int32_t m_errorCount = 0;
};

} // namespace pelrano
