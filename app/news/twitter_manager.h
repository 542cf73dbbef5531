#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/updater/capped_connection.h"
#include "core/system/logger.h"
#include "core/text/ustring.h"

namespace pelrano {

class AppException;
class EventLoop;
class TwitterManager;

// The news feed's download: one GET of the feed's address, quiet in the log. A "200" answer
// within the bound goes to the manager's handleDocument; any other status, and every failure
// of the exchange, is reported once to errorOccurred and then showMessage; a connection that
// closed without an answer only to showMessage. It deletes itself through the manager once
// closed.
class NewsConnection : public CappedHTTPConnection {
public:
    NewsConnection(EventLoop& loop, TwitterManager& manager, std::int64_t maxBytes);
    ~NewsConnection() override;

    void destroy() override;
    void handleError(const AppException& error) override;
    void handleResponse(const UString& url, const UString& status, CMIMEHeader& header,
                        DataSource& body) override;

private:
    void report(const UString& text, const AppException& error);

    TwitterManager& m_newsManager;
    NullLogger m_quietLogger;
    bool m_reported = false;
    bool m_answered = false;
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
// Main thread only. Made once by the main document in desktop mode; a fetch under way is
// deleted with the manager.
class TwitterManager {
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
    ~TwitterManager();
    TwitterManager(const TwitterManager&) = delete;
    TwitterManager& operator=(const TwitterManager&) = delete;

    // The idle step: starts a fetch when one is due and none runs.
    void idle();
    // The next text to show, when one is due: true with `text` set.
    bool nextMessage(UString& text);

    // The fetch's outcomes (NewsConnection).
    void handleDocument(DataSource& body);
    void errorOccurred(const UString& text, const AppException& error);
    void showMessage(const UString& text, const AppException* error);
    void connectionClosed(NewsConnection* connection);

    bool downloading() const { return m_connection != nullptr; }
    // When the next fetch falls due (absolute seconds).
    double nextDownloadDue() const { return m_lastDownloadTime + kDownloadInterval; }
    const std::vector<UString>& messages() const { return m_messages; }

private:
    void startDownload();
    void log(const char* line);
    void logException(const char* prefix, const CException& error);

    Environment m_environment;
    NewsConnection* m_connection = nullptr;
    double m_lastDownloadTime = 0;
    double m_lastMessageTime = 0;
    std::vector<UString> m_messages;
    std::size_t m_nextMessageIndex = 0;
    std::int32_t m_errorCount = 0;
};

} // namespace pelrano
