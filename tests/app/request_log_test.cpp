// The program's log while peers repeat their requests: the lines of a conversation's requests
// reach the log file under the peer's address group, which counts a source's repeated lines, so
// a flood of refused printer authorisations from many addresses adds a bounded number of lines,
// loses none of its counts, and an ordinary conversation meanwhile is written whole.
#include <gtest/gtest.h>

#include <map>

#include "core/text/app_hooks.h"
#include "server/support/request_manager_fixture.h"
#include "startup/log_file.h"
#include "support/log_file_lines.h"

namespace pelrano::testing {
namespace {

class RequestLogTest : public RequestManagerTest {
protected:
    RequestLogTest()
    {
        checkNow = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        LogFileSetup setup;
        setup.dataFolder = logFolder.dir();
        setup.fallbackFolder = logFolder.dir();
        setup.monotonicMillis = [this] { return logNow; };
        programLogFile.open(setup);
        sendLogLinesTo(programLogFile);
    }
    ~RequestLogTest() override { setLogLineHook({}); }

    void advance(std::chrono::milliseconds by)
    {
        *checkNow += by;
        logNow += by.count();
    }

    // The client's own lines (signing a request, reading the replies) are the test's, not the
    // server's: they are kept out of the log.
    template <class Step> auto asClient(Step step)
    {
        setLogLineHook({});
        auto result = step();
        sendLogLinesTo(programLogFile);
        return result;
    }

    Conversation openFrom(const std::string& address)
    {
        Conversation conversation;
        conversation.manager = std::make_unique<RequestManager>(services);
        conversation.manager->setPeerAddress(address);
        const std::string hello = bytesOf(*conversation.manager->createHelloResponse());
        conversation.seq = asClient([&] { return client.read(hello); }).at(0).seq.c_str();
        return conversation;
    }

    Reply ask(Conversation& conversation, Envelope& envelope)
    {
        const std::string frame = asClient([&] {
            RequestClient::sign(envelope, conversation.seq);
            return frames(envelope);
        });
        bool finished = false;
        std::string answers;
        for (auto& answer : conversation.manager->receiveAllData(
                 frame.data(), static_cast<std::int64_t>(frame.size()), finished))
            answers += bytesOf(*answer);
        const std::vector<Reply> replies = asClient([&] { return client.read(answers); });
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? Reply() : replies[0];
    }

    Reply wrongPassword(Conversation& conversation, const std::string& batch)
    {
        PrintAuthRequest auth;
        auth.setBatch(batch.c_str());
        auth.setCredentials("anna", "wrong");
        return ask(conversation, auth);
    }

    test::TempFolder logFolder;
    std::int64_t logNow = 1000;
    LogFile programLogFile;
};

TEST_F(RequestLogTest, AFloodOfRefusalsAddsABoundedNumberOfLines)
{
    Conversation first = openFrom("10.0.0.9");
    const Reply needed = ask(first, *printRequest("Secure"));
    ASSERT_EQ(needed.type, "npAuth");

    // 20 addresses, each a wrong password four times a second for 40 s.
    constexpr int kSources = 20;
    std::map<std::string, std::string> sourceOfBatch;
    std::map<std::string, int> sent;
    std::string ordinaryBatch;
    for (int tick = 0; tick < 40 * 4; ++tick) {
        for (int i = 0; i < kSources; ++i) {
            const std::string source = "192.0.2." + std::to_string(i);
            Conversation guesser = openFrom(source);
            sourceOfBatch[std::to_string(guesser.manager->batchNumber())] = source;
            const Reply reply = wrongPassword(guesser, needed.batch);
            // Checked (a wrong password), or not checked once the account's pace is spent.
            EXPECT_TRUE(reply.type == "npAuth" || reply.message == "Server busy") << reply.type;
            ++sent[source];
        }
        if (tick == 80) {
            Conversation ordinary = openFrom("10.0.0.77");
            ordinaryBatch = std::to_string(ordinary.manager->batchNumber());
            PrinterListRequest list;
            EXPECT_EQ(ask(ordinary, list).type, "printerList");
            for (int document = 0; document < 3; ++document)
                EXPECT_EQ(ask(ordinary, *printRequest("Office")).type, "success");
        }
        advance(std::chrono::milliseconds(250));
    }
    programLogFile.close();
    const std::vector<std::string> texts = test::logFileTexts(programLogFile.path());

    // Each source's lines of a kind: the first ones, then the count; the kinds of a refused
    // "pAuth" are "Received first data", "totalLength", "Features", "Model", "Got request pAuth"
    // and "Sending response npAuth" (or, not checked, "Sending response error" and
    // "ErrorResponse"), and the refusals themselves are counted per source too.
    constexpr std::size_t kKinds = 9;
    EXPECT_LE(texts.size(), kSources * kKinds * (LogFile::kFirstSourceLines + 2) + 50)
        << kSources * sent.begin()->second << " requests";

    // Every request is in the log, written or counted.
    const test::TextPattern got(
        R"(Got request  batch=(-?\d+) pAuth(?: \((\d+) more from (\S+) since .*\))?)");
    const test::TextPattern left(R"(Got request pAuth from (\S+): (\d+) more since .*)");
    std::map<std::string, int> logged;
    for (const std::string& text : texts) {
        if (const test::TextMatch match = got.match(text); !match.empty()) {
            ++logged[sourceOfBatch[match[1]]];
            if (match.matched(2))
                logged[match[3]] += std::stoi(match[2]);
        } else if (const test::TextMatch rest = left.match(text); !rest.empty()) {
            logged[rest[1]] += std::stoi(rest[2]);
        }
    }
    logged.erase("");
    EXPECT_EQ(logged, sent);

    // The ordinary conversation, one among the flood's, is written whole.
    const auto count = [&](const std::string& prefix) {
        return std::count_if(texts.begin(), texts.end(),
                             [&](const std::string& text) { return text.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Got request  batch=" + ordinaryBatch + " printerList"),
              1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Got request  batch=" + ordinaryBatch + " print"), 3);
    EXPECT_EQ(count("Sending response batch=" + ordinaryBatch + " "), 4);
    EXPECT_EQ(count("PrintRequest batch=" + ordinaryBatch + " "), 3);
    EXPECT_EQ(
        std::count_if(texts.begin(), texts.end(),
                      [](const std::string& text) { return text.find("10.0.0.77") != std::string::npos; }),
        0)
        << "nothing of it counted";
}

} // namespace
} // namespace pelrano::testing
