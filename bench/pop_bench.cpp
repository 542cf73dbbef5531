// The POP3 reader against a private Dovecot (tests/e2e/private_dovecot.h), next to Python's poplib
// (tests/e2e/pop_check.py) in the same run:
// - 10,000 messages written into the Maildir; a UIDL listing of all of them by each, the best of
//   five rounds taken in turn: seconds and their ratio (goal at least 1.0 of poplib's speed);
// - one 25 MB message fetched with RETR: MB/s of each and their ratio, and the peak resident size
//   of a process that does only that fetch (goal under 2.5 times the message).
// Needs root (the Dovecot master) and python3. Run by hand:
//   build/default/bench/pop_bench [messages, default 10000] [megabytes, default 25]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "core/bytes/data_buffer.h"
#include "mail/pop/pop_reader.h"
#include "mail_reader_bench.h"

namespace {

using namespace pelrano;
using bench::MailBenchClock;

// One request, timed from the call to its answer.
class TimedRequest : public EmailReaderJob {
public:
    explicit TimedRequest(std::int32_t message) : m_message(message) {}
    void start(ProtocolJobManager& manager) override
    {
        EmailReaderJob::start(manager);
        m_start = MailBenchClock::now();
        if (m_message > 0)
            reader()->requestGetMessage(m_message, EMailReader::kMessageWhole);
        else
            reader()->requestMessageUIDs();
    }
    void completedMessageUIDs(CharString& uids) override
    {
        for (const char* c = uids.c_str(); *c != '\0'; ++c)
            items += *c == '\n' ? 1 : 0;
        finishTiming();
    }
    void completedGetMessage(DataBuffer& mail, std::uint8_t) override
    {
        items = mail.length();
        finishTiming();
    }
    static inline std::int64_t items = 0;
    static inline double seconds = 0;

private:
    void finishTiming()
    {
        seconds = std::chrono::duration<double>(MailBenchClock::now() - m_start).count();
        complete();
    }
    std::int32_t m_message;
    MailBenchClock::time_point m_start;
};

// Login, the request and logout in the clear (poplib does not upgrade either).
void runPopChain(EventLoop& loop, int port, std::int32_t message)
{
    POPReader::Options options;
    options.stlsAllowed = false;
    POPReader reader(loop, nullptr, "127.0.0.1", static_cast<std::uint16_t>(port), options);
    bench::runReaderChain(loop, reader, std::make_unique<TimedRequest>(message));
}

std::string poplibRun(int port, const std::string& arguments)
{
    return test::commandOutput(std::string("python3 ") + PELRANO_POP_CHECK + " " + std::to_string(port) +
                               " labuser labpass1 " + arguments);
}

// The child's part: RETR of message 1, printing its length and seconds.
int retrieveOnly(int port)
{
    return bench::childFetch("pop_bench", [port](EventLoop& loop) {
        runPopChain(loop, port, 1);
        return std::pair{TimedRequest::items, TimedRequest::seconds};
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--retr")
        return retrieveOnly(std::atoi(argv[2]));
    const int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 25;

    e2e::PrivateDovecot dovecot;
    if (!bench::startBenchDovecot(dovecot))
        return 0;
    for (int i = 0; i < messages; ++i) {
        dovecot.deliver("labuser", std::to_string(1700000000 + i) + ".b" + std::to_string(i) + ".bench",
                        "From: sender" + std::to_string(i) + "@example.test\r\nSubject: Print job " +
                            std::to_string(i) + "\r\nMessage-ID: <" + std::to_string(i) +
                            "@bench>\r\n\r\nHello\r\n");
    }
    const int port = dovecot.pop3Port();
    // One listing first, so that neither side pays for Dovecot's first look at the new mail.
    poplibRun(port, "uidl");

    int qtArgc = 1;
    char qtName[] = "pop_bench";
    char* qtArgv[] = {qtName, nullptr};
    auto application = std::make_unique<QCoreApplication>(qtArgc, qtArgv);
    EventLoop loop;
    // The best of five rounds of each, taken in turn: one listing is mostly Dovecot's work (its
    // look at the Maildir after the login, before it reads the UIDL), and its time varies from
    // one session to the next.
    long long ourCount = 0;
    long long pythonCount = 0;
    const auto [ours, pythonSeconds] = bench::bestInTurn(
        5,
        [&] {
            TimedRequest::items = 0;
            runPopChain(loop, port, 0);
            ourCount = TimedRequest::items;
            return TimedRequest::seconds;
        },
        [&] {
            double seconds = 0;
            std::sscanf(poplibRun(port, "time-uidl").c_str(), "%lf %lld", &seconds, &pythonCount);
            return seconds;
        });
    std::printf("UIDL: pelrano %lld ids in %.3f s, poplib %lld in %.3f s, speed ratio %.2f (goal >= 1.0)\n",
                ourCount, ours, pythonCount, pythonSeconds, ours > 0 ? pythonSeconds / ours : 0);

    dovecot.emptyInbox("labuser");
    dovecot.deliver("labuser", "1800000000.big.bench", bench::bigBenchMessage(megabytes, true));
    poplibRun(port, "count");
    const bench::ChildFetch fetch = bench::runChildFetch("\"--retr\",\"" + std::to_string(port) + "\"");
    long long pythonLength = 0;
    double pythonBigSeconds = 0;
    std::sscanf(poplibRun(port, "time-retr 1").c_str(), "%lf %lld", &pythonBigSeconds, &pythonLength);
    bench::printFetchResults("RETR", "poplib", fetch, pythonLength, pythonBigSeconds);
    return 0;
}
