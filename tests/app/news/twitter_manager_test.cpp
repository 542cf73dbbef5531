// The news feed: hand-outs on a fake clock, the retry schedule after reported failures, and the
// fetch against TLS peers on loopback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/news/twitter_manager.h"
#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "net/support/net_helpers.h"
#include "net/support/tls_peer.h"
#include "platform/event_loop.h"
#include "platform/socket_ops.h"
#include "platform/support/loop_helpers.h"

namespace pelrano::test {
namespace {

class NewsLines : public Logger {
public:
    using Logger::log;
    void log(const UString& line) override { lines.push_back(utf8Of(line)); }
    std::vector<std::string> lines;
};

struct NewsSetup {
    EventLoop loop;
    NewsLines log;
    double clock = 100000;
    bool hidden = false;

    TwitterManager::Environment environment(const std::string& feed)
    {
        TwitterManager::Environment e;
        e.loop = &loop;
        e.feedURL = UString(feed.c_str());
        e.now = [this] { return clock; };
        e.newsHidden = [this] { return hidden; };
        e.logger = &log;
        return e;
    }
};

std::string newsDocument(int count, const std::string& stem = "news")
{
    std::string document = "<rss><channel>";
    for (int i = 1; i <= count; ++i)
        document +=
            "<item><description>Orvandelle: " + stem + " " + std::to_string(i) + "</description></item>";
    return document + "</channel></rss>";
}

void giveDocument(TwitterManager& manager, const std::string& document)
{
    DataBuffer body;
    body.appendBytes(document.data(), static_cast<std::int64_t>(document.size()));
    manager.handleDocument(body);
}

// The text handed out at this moment, or "-" for none.
std::string handOut(TwitterManager& manager)
{
    UString text;
    return manager.nextMessage(text) ? utf8Of(text) : "-";
}

TEST(TwitterManagerTest, TenTextsOneEveryTwentySecondsRoundAndRound)
{
    NewsSetup setup;
    TwitterManager manager(setup.environment(""));
    EXPECT_EQ(handOut(manager), "-") << "nothing before a document";
    giveDocument(manager, newsDocument(15));
    ASSERT_EQ(manager.messages().size(), 10u) << "the first 10 in document order";
    std::vector<std::string> seen;
    for (int step = 0; step < 11; ++step) {
        seen.push_back(handOut(manager));
        setup.clock += 19.5;
        EXPECT_EQ(handOut(manager), "-") << "less than 20 s after the last";
        setup.clock += 0.5;
    }
    EXPECT_EQ(seen.front(), "news 1");
    EXPECT_EQ(seen[9], "news 10");
    EXPECT_EQ(seen[10], "news 1") << "the eleventh is the first again";

    // A new document restarts at its first text, 20 s after the last one shown.
    for (int i = 0; i < 6; ++i) {
        handOut(manager);
        setup.clock += 20;
    }
    setup.clock -= 10;
    giveDocument(manager, newsDocument(3, "fresh"));
    EXPECT_EQ(handOut(manager), "-");
    setup.clock += 10;
    EXPECT_EQ(handOut(manager), "fresh 1");

    setup.hidden = true;
    setup.clock += 100;
    EXPECT_EQ(handOut(manager), "-") << "nothing while the news are hidden";
    setup.hidden = false;
    EXPECT_EQ(handOut(manager), "fresh 2") << "the rotation resumes where it stopped";
}

TEST(TwitterManagerTest, ReportedFailuresBringTheNextFetchForwardAsTheTableSays)
{
    NewsSetup setup;
    TwitterManager manager(setup.environment(""));
    const double expectedDelays[] = {10, 10, 60, 60, 60, 3600, 3600};
    for (double delay : expectedDelays) {
        const double started = setup.clock;
        manager.idle();
        setup.clock += 1;
        manager.errorOccurred(UString("refused"), AppException(kErrUnexpected, "refused"));
        manager.showMessage(UString("refused"), nullptr);
        if (delay < 3600)
            EXPECT_DOUBLE_EQ(manager.nextDownloadDue(), setup.clock + delay);
        else
            EXPECT_DOUBLE_EQ(manager.nextDownloadDue(), started + 3600) << "hourly after the sixth";
        setup.clock = manager.nextDownloadDue() + 1;
    }
    EXPECT_EQ(manager.messages(), (std::vector<UString>{UString("Error loading news")}))
        << "one failure text, while no news are held";
    giveDocument(manager, newsDocument(2));
    manager.showMessage(UString("later"), nullptr);
    EXPECT_EQ(manager.messages().size(), 2u) << "held news are not replaced by the failure text";
}

std::string httpReply(const std::string& status, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(TwitterManagerTest, FetchesTheFeedOverHttpsOnceAnHour)
{
    ASSERT_TRUE(testCertificates().ok);
    TrustScope trust(testCertificates().caFile);
    NewsSetup setup;
    TlsPeer peer(httpReply("200 OK", newsDocument(2)), 1);
    TwitterManager manager(
        setup.environment("https://localhost:" + std::to_string(peer.port()) + TwitterManager::kFeedPath));
    setup.hidden = true;
    manager.idle();
    EXPECT_FALSE(manager.downloading()) << "no fetch while the news are hidden";
    setup.hidden = false;
    manager.idle();
    EXPECT_TRUE(manager.downloading());
    manager.idle();
    ASSERT_TRUE(stepUntil(setup.loop, [&] { return !manager.downloading(); }));
    peer.finish();
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0].rfind("GET /news/news.rss HTTP/1.1\r\n", 0), 0u) << peer.requests()[0];
    EXPECT_EQ(manager.messages(), (std::vector<UString>{UString("news 1"), UString("news 2")}));
    EXPECT_EQ(setup.log.lines,
              (std::vector<std::string>{"Twitter setup", "Connected to Twitter", "Got Twitter document",
                                        "Finished twitter document", "Closing Twitter", "Closed twitter"}));
    setup.clock += 3600;
    manager.idle();
    EXPECT_FALSE(manager.downloading()) << "not before the hour has passed";
}

// Failures of the exchange come sooner again (the retry table), failures the protocol reports as
// an error status (an error answer, a dropped connection, a refused redirect) at the next hour.
TEST(TwitterManagerTest, FailedFetchesAreReportedAndRetried)
{
    ASSERT_TRUE(testCertificates().ok);
    // The peer writes on after the client gave up on an oversize answer.
    ignoreBrokenPipeSignal();
    struct Case {
        const char* name;
        std::string reply;
        bool otherAuthority;
        // What the "Twitter error: " line says.
        const char* mentions;
        double retry;
    };
    const std::string large(2 << 20, 'x');
    const std::vector<Case> cases = {
        {"server error", httpReply("500 Internal Server Error", "oops"), false, "500 Internal Server Error",
         3600},
        {"other authority", httpReply("200 OK", newsDocument(1)), true, "", 10},
        {"oversize", httpReply("200 OK", large), false, "The download is larger than its limit", 10},
        {"closed without an answer", "", false, "The connection was dropped unexpectedly", 3600},
        {"redirect to plain http",
         "HTTP/1.1 302 Found\r\nLocation: http://localhost/news/news.rss\r\nContent-Length: 0\r\n\r\n", false,
         "Only https addresses are fetched", 3600},
    };
    for (const Case& c : cases) {
        TrustScope trust(c.otherAuthority ? testCertificates().otherCaFile : testCertificates().caFile);
        NewsSetup setup;
        TlsPeer peer(c.reply, 1);
        TwitterManager manager(setup.environment("https://localhost:" + std::to_string(peer.port()) +
                                                 TwitterManager::kFeedPath));
        manager.idle();
        ASSERT_TRUE(stepUntil(setup.loop, [&] { return !manager.downloading(); })) << c.name;
        peer.finish();
        bool logged = false;
        for (const std::string& line : setup.log.lines)
            logged = logged ||
                     (line.rfind("Twitter error: ", 0) == 0 && line.find(c.mentions) != std::string::npos);
        EXPECT_TRUE(logged) << c.name;
        EXPECT_EQ(manager.messages(), (std::vector<UString>{UString("Error loading news")})) << c.name;
        EXPECT_DOUBLE_EQ(manager.nextDownloadDue(), setup.clock + c.retry) << c.name;
        EXPECT_LE(peer.requests().size(), 1u) << c.name << ": nothing is fetched again at once";
    }
}

// A host that takes the connection and never answers: the fetch is under way when the manager goes.
TEST(TwitterManagerTest, AFetchUnderWayGoesWithTheManagerWithoutCallingBack)
{
    NewsSetup setup;
    UniqueFd listener = listenOnLoopback(1);
    UniqueFd client;
    {
        TwitterManager manager(setup.environment(
            "https://localhost:" + std::to_string(boundPort(listener.get())) + TwitterManager::kFeedPath));
        manager.idle();
        ASSERT_TRUE(manager.downloading());
        ASSERT_TRUE(acceptInto(setup.loop, listener.get(), client));
    }
    EXPECT_TRUE(stepUntilIdle(setup.loop));
    EXPECT_EQ(setup.log.lines, (std::vector<std::string>{"Twitter setup", "Connected to Twitter"}));
}

TEST(TwitterManagerTest, NoFeedAddressFetchesNothing)
{
    NewsSetup setup;
    TwitterManager manager(setup.environment(""));
    manager.idle();
    EXPECT_FALSE(manager.downloading());
    EXPECT_TRUE(setup.log.lines.empty());
}

// A fetch that cannot start leaves nothing behind that would stop the next one.
TEST(TwitterManagerTest, AFeedAddressThatIsNotHttpsIsRefusedEachHour)
{
    NewsSetup setup;
    TwitterManager manager(setup.environment("http://localhost/news/news.rss"));
    for (int hour = 0; hour < 2; ++hour) {
        setup.log.lines.clear();
        manager.idle();
        EXPECT_FALSE(manager.downloading());
        ASSERT_EQ(setup.log.lines.size(), 2u);
        EXPECT_EQ(setup.log.lines[0], "Twitter setup");
        EXPECT_EQ(setup.log.lines[1].rfind("Error in twitter connection", 0), 0u) << setup.log.lines[1];
        EXPECT_NE(setup.log.lines[1].find("Only https addresses are fetched"), std::string::npos);
        setup.clock += TwitterManager::kDownloadInterval + 1;
    }
}

} // namespace
} // namespace pelrano::test
