// The IMAP reader against a private Dovecot (tests/e2e/private_dovecot.h), next to Python's
// imaplib in the same run:
// - 10,000 messages written into the Maildir; EmailFetchAllHeadersJob over all of them, and
//   imaplib sending UID SEARCH NOT DELETED and the same UID FETCH BODY.PEEK[HEADER] one by one,
//   each timed from its search to its last header: headers per second of each and their ratio
//   (goal at least 1.0), the best of the rounds and a "ratio |" line of the round ratios;
// - one 50 MB message fetched whole: a round opens one session on each side (ours in a child
//   process that does only those fetches, imaplib in Python) and fetches kFetchesPerRound times
//   on each, the two sides taking turns fetch by fetch (one fetch lasts about 50 ms, and the
//   machine's speed changes from second to second: fetches far apart would compare different
//   speeds); a round's ratio is the median of its pairs' ratios. MB/s of each side's best fetch
//   and their ratio, a "ratio |" line of the round ratios, and the highest peak resident size of
//   our child (goal under 2.5 times the message);
// - the UID and Message-ID listing of 10,000 and of 50,000 messages: time per message of the
//   reader and of imaplib sending UID SEARCH NOT DELETED and the same Message-ID fetches in
//   chunks of 500 (goal: ratio at least 1.0 at both sizes, no growth per message, a "ratio |"
//   line of the round ratios each), and the longest step of the loop while the pairs are parsed
//   (goal under 20 ms).
// Needs root (the Dovecot master) and python3. Run by hand:
// The rounds (five by default) run both sides, ours first in even rounds and imaplib first in odd
// ones, so neither always meets the machine as the other left it.
//   build/default/bench/imap_bench [messages, default 10000] [megabytes, default 50] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/lists/c_key_value_list.h"
#include "mail/imap/imap_reader.h"
#include "mail/reader/email_walk_jobs.h"
#include "mail_reader_bench.h"
#include "ratio_line.h"

namespace {

using namespace pelrano;
using Clock = bench::MailBenchClock;

// Fetches of the large message in one round of each side.
constexpr int kFetchesPerRound = 7;

// The walk alone, from its start to its completion (imaplib's time starts after its login and
// SELECT too, and ends before its logout).
class CountHeaders : public EmailFetchAllHeadersJob {
public:
    CountHeaders() : EmailFetchAllHeadersJob(nullptr, UString()) {}
    void start(ProtocolJobManager& manager) override
    {
        count = 0;
        m_start = Clock::now();
        EmailFetchAllHeadersJob::start(manager);
    }
    std::int32_t headerFetched(std::int32_t, const CharString&, DataBuffer& header, std::int32_t) override
    {
        ++count;
        bytes += header.length();
        return 1;
    }
    void complete() override
    {
        seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        EmailFetchAllHeadersJob::complete();
    }
    static inline int count = 0;
    static inline std::int64_t bytes = 0;
    static inline double seconds = 0;

private:
    Clock::time_point m_start;
};

// The fetches alone, one for each line on standard input (until its end), in one session; each
// timed from its request to its completion and printed as "<length> <seconds>".
class FetchOnRequest : public EmailReaderJob {
public:
    explicit FetchOnRequest(std::string uid) : m_uid(std::move(uid)) {}
    void start(ProtocolJobManager& manager) override
    {
        EmailReaderJob::start(manager);
        next();
    }
    void completedGetMessage(DataBuffer& mail, std::uint8_t) override
    {
        const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        std::printf("%lld %.6f\n", static_cast<long long>(mail.length()), seconds);
        std::fflush(stdout);
        // Given back before the next fetch is timed, as imaplib's side deletes its copy.
        mail.reset(true);
        next();
    }

private:
    // Waits for the parent's turn; the session is idle meanwhile.
    void next()
    {
        char line[64];
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            complete();
            return;
        }
        m_start = Clock::now();
        reader()->requestGetMessageByUID(UString(m_uid.c_str()), EMailReader::kMessageWhole);
    }

    std::string m_uid;
    Clock::time_point m_start;
};

// The listing alone, from the request to its completion (imaplib's time starts after its login
// and SELECT too).
class ListMessageIds : public EmailReaderJob {
public:
    void start(ProtocolJobManager& manager) override
    {
        EmailReaderJob::start(manager);
        m_start = Clock::now();
        reader()->requestGetAllUIDsAndMessageIds();
    }
    void completedGetAllUIDsAndMessageIds(CKeyValueList& pairs) override
    {
        seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        count = pairs.count();
        complete();
    }
    static inline int count = 0;
    static inline double seconds = 0;

private:
    Clock::time_point m_start;
};

// `rounds` rounds of both sides, the side going first alternating from round to round; each
// function runs one round and returns the seconds it timed itself. The seconds of each side by round.
std::pair<std::vector<double>, std::vector<double>>
alternated(int rounds, const std::function<double()>& ours, const std::function<double()>& python)
{
    std::pair<std::vector<double>, std::vector<double>> seconds;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            seconds.first.push_back(ours());
            seconds.second.push_back(python());
        } else {
            seconds.second.push_back(python());
            seconds.first.push_back(ours());
        }
    }
    return seconds;
}

// Each round's ratio of our speed over imaplib's (the same work on both sides: its time over ours).
bench::RoundRatios speedRatios(const std::vector<double>& ourSeconds,
                               const std::vector<double>& pythonSeconds)
{
    std::vector<double> ours;
    std::vector<double> python;
    for (const double s : ourSeconds)
        ours.push_back(s > 0 ? 1 / s : 0);
    for (const double s : pythonSeconds)
        python.push_back(s > 0 ? 1 / s : 0);
    return bench::roundRatios(ours, python);
}

// Login, the job and logout in the clear (imaplib does not upgrade either); seconds taken.
double runChain(EventLoop& loop, int port, std::unique_ptr<ProtocolJob> job, double* longestStep = nullptr)
{
    IMAPReader::Options options;
    options.startTlsAllowed = false;
    IMAPReader reader(loop, nullptr, "127.0.0.1", static_cast<std::uint16_t>(port), options);
    return bench::runReaderChain(loop, reader, std::move(job), longestStep);
}

std::string runPython(const std::string& script)
{
    return test::commandOutput("python3 -c '" + script + "'");
}

std::string imaplibPrologue(int port)
{
    return "import imaplib,time,resource\nm=imaplib.IMAP4(\"127.0.0.1\"," + std::to_string(port) +
           ")\nm.login(\"labuser\",\"labpass1\")\nm.select(\"INBOX\")\n";
}

// The child's part: fetch the message with the given UID once for each line on standard input.
int fetchOnRequest(int port, const char* uid)
{
    int argc = 1;
    char name[] = "imap_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    EventLoop loop;
    runChain(loop, port, std::make_unique<FetchOnRequest>(uid));
    return 0;
}

// imaplib's part, as fetchOnRequest: one fetch of the whole message for each line it is sent,
// each printed as "<length> <seconds>".
std::string imaplibFetchOnRequest(int port, const std::string& uid)
{
    return imaplibPrologue(port) +
           "import sys\nwhile sys.stdin.readline():\n t=time.perf_counter()\n typ,d=m.uid(\"FETCH\",\"" +
           uid +
           "\",\"(BODY.PEEK[])\")\n b=[p[1] for p in d if isinstance(p,tuple)][0]\n s=time.perf_counter()-t\n"
           " n=len(b)\n del d,b\n print(n,s,flush=True)\nm.logout()\n";
}

// One fetch asked of `side`: its length and seconds (0 and 0 when it failed).
std::pair<long long, double> fetchAsked(bench::DrivenChild& side)
{
    long long length = 0;
    double seconds = 0;
    if (std::sscanf(side.ask("fetch").c_str(), "%lld %lf", &length, &seconds) != 2)
        return {0, 0};
    return {length, seconds};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--fetch")
        return fetchOnRequest(std::atoi(argv[2]), argv[3]);
    const int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 50;
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);

    e2e::PrivateDovecot dovecot;
    if (!bench::startBenchDovecot(dovecot))
        return 0;
    for (int i = 0; i < messages; ++i) {
        std::string text = "From: sender" + std::to_string(i) +
                           "@example.test\r\nTo: labuser@example.test\r\n"
                           "Subject: Print job " +
                           std::to_string(i) + "\r\nDate: Mon, 4 Mar 2024 10:00:00 +0100\r\nMessage-ID: <" +
                           std::to_string(i) +
                           "@bench>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                           "Hello\r\n";
        dovecot.deliver("labuser", std::to_string(1700000000 + i) + ".b" + std::to_string(i) + ".bench",
                        text);
    }
    const int port = dovecot.imapPort();
    // One SELECT first, so that neither side pays for Dovecot's first look at the new mail.
    runPython(imaplibPrologue(port) + "m.logout()\n");

    int qtArgc = 1;
    char qtName[] = "imap_bench";
    char* qtArgv[] = {qtName, nullptr};
    auto application = std::make_unique<QCoreApplication>(qtArgc, qtArgv);
    EventLoop loop;
    // Each walk is mostly Dovecot's work, and its time varies from one session to the next.
    int pythonCount = 0;
    const std::string headersScript = imaplibPrologue(port) +
                                      "t=time.time()\ntyp,d=m.uid(\"SEARCH\",None,\"NOT DELETED\")\nn=0\n"
                                      "for u in d[0].split():\n  m.uid(\"FETCH\",u,\"(BODY.PEEK[HEADER])\")\n"
                                      "  n+=1\nprint(n,time.time()-t)\nm.logout()\n";
    const auto [ourWalks, pythonWalks] = alternated(
        rounds,
        [&] {
            runChain(loop, port, std::make_unique<CountHeaders>());
            return CountHeaders::seconds;
        },
        [&] {
            double seconds = 0;
            std::sscanf(runPython(headersScript).c_str(), "%d %lf", &pythonCount, &seconds);
            return seconds;
        });
    const double ours = *std::min_element(ourWalks.begin(), ourWalks.end());
    const double pythonSeconds = *std::min_element(pythonWalks.begin(), pythonWalks.end());
    const double ourRate = CountHeaders::count / ours;
    const double pythonRate = pythonSeconds > 0 ? pythonCount / pythonSeconds : 0;
    std::printf(
        "headers: pelrano %d in %.2f s (%.0f/s), imaplib %d in %.2f s (%.0f/s), ratio %.2f (goal >= 1.0)\n",
        CountHeaders::count, ours, ourRate, pythonCount, pythonSeconds, pythonRate,
        pythonRate > 0 ? ourRate / pythonRate : 0);
    bench::printRatioLine("IMAP headers of " + std::to_string(messages) + " messages", ">= 1.0", "imaplib",
                          CountHeaders::count == pythonCount ? speedRatios(ourWalks, pythonWalks)
                                                             : bench::RoundRatios());

    dovecot.emptyInbox("labuser");
    dovecot.deliver("labuser", "1800000000.big.bench", bench::bigBenchMessage(megabytes, false));
    std::string uid = runPython(imaplibPrologue(port) +
                                "typ,d=m.uid(\"SEARCH\",None,\"ALL\")\nprint(d[0].split()[-1].decode())\n");
    uid = uid.substr(0, uid.find('\n'));
    // One fetch first, untimed, so that neither side pays for Dovecot's first read of the new
    // message (the side going first in the first round did before).
    runPython(imaplibPrologue(port) + "m.uid(\"FETCH\",\"" + uid + "\",\"(BODY.PEEK[])\")\nm.logout()\n");
    // Each round: both sessions open, then kFetchesPerRound pairs of fetches, the side going
    // first alternating from pair to pair.
    bench::ChildFetch fetch;
    fetch.seconds = 1e30;
    long long pythonLength = 0;
    double pythonBest = 1e30;
    bool sameLength = true;
    bench::RoundRatios ratios;
    for (int round = 0; round < rounds; ++round) {
        bench::DrivenChild ours({"/proc/self/exe", "--fetch", std::to_string(port), uid});
        bench::DrivenChild python({"python3", "-c", imaplibFetchOnRequest(port, uid)});
        std::vector<double> pairs;
        for (int i = 0; i < kFetchesPerRound; ++i) {
            std::pair<long long, double> our;
            std::pair<long long, double> their;
            if ((round * kFetchesPerRound + i) % 2 == 0) {
                our = fetchAsked(ours);
                their = fetchAsked(python);
            } else {
                their = fetchAsked(python);
                our = fetchAsked(ours);
            }
            fetch.length = our.first;
            pythonLength = their.first;
            sameLength = sameLength && our.first > 0 && our.first == their.first;
            fetch.seconds = std::min(fetch.seconds, our.second);
            pythonBest = std::min(pythonBest, their.second);
            if (our.second > 0 && their.second > 0)
                pairs.push_back(their.second / our.second);
        }
        fetch.peakKiB = std::max(fetch.peakKiB, ours.finish());
        python.finish();
        // A round with a failed fetch is a failed round.
        if (pairs.size() == static_cast<std::size_t>(kFetchesPerRound))
            ratios.ratios.push_back(bench::spreadOf(pairs).median);
        else
            ++ratios.failed;
    }
    bench::printFetchResults("whole message", "imaplib", fetch, pythonLength, pythonBest);
    bench::printRatioLine("IMAP fetch of one " + std::to_string(megabytes) + " MB message", ">= 1.0",
                          "imaplib", sameLength ? ratios : bench::RoundRatios());

    for (const int size : {10000, 50000}) {
        dovecot.emptyInbox("labuser");
        std::vector<std::pair<std::string, std::string>> batch;
        for (int i = 0; i < size; ++i)
            batch.emplace_back(std::to_string(1900000000 + i) + ".l" + std::to_string(i) + ".bench",
                               "From: a@example.test\r\nSubject: listed " + std::to_string(i) +
                                   "\r\nMessage-ID: <" + std::to_string(i) + "." + std::to_string(size) +
                                   "@bench>\r\n\r\nHello\r\n");
        dovecot.deliverAll("labuser", batch);
        const std::string listing =
            imaplibPrologue(port) +
            "import re\nt=time.time()\ntyp,d=m.uid(\"SEARCH\",None,\"NOT DELETED\")\nu=d[0].split()\n"
            "p={}\nfor i in range(0,len(u),500):\n"
            "  typ,r=m.uid(\"FETCH\",b\",\".join(u[i:i+500]).decode(),"
            "\"(UID BODY.PEEK[HEADER.FIELDS (Message-ID)])\")\n"
            "  for x in r:\n"
            "    if isinstance(x,tuple):\n"
            "      k=re.search(rb\"UID (\\d+)\",x[0]).group(1)\n"
            "      p.setdefault(k,x[1].split(b\":\",1)[-1].strip())\n"
            "print(len(p),time.time()-t)\nm.logout()\n";
        // Once untimed, so that neither side pays for Dovecot's first read of the header fields;
        // then the rounds, the best of each side taken.
        runPython(listing);
        double longest = 0;
        int pythonPairs = 0;
        const auto [ourLists, pythonLists] = alternated(
            rounds,
            [&] {
                double stepMax = 0;
                runChain(loop, port, std::make_unique<ListMessageIds>(), &stepMax);
                longest = std::max(longest, stepMax);
                return ListMessageIds::seconds;
            },
            [&] {
                double seconds = 0;
                std::sscanf(runPython(listing).c_str(), "%d %lf", &pythonPairs, &seconds);
                return seconds;
            });
        const double listed = *std::min_element(ourLists.begin(), ourLists.end());
        const double pythonListed = *std::min_element(pythonLists.begin(), pythonLists.end());
        const double ourPer = ListMessageIds::count > 0 ? listed / ListMessageIds::count * 1e6 : 0;
        const double pythonPer = pythonPairs > 0 ? pythonListed / pythonPairs * 1e6 : 0;
        std::printf("uid and message-id listing of %d: pelrano %d pairs, %.1f us each; imaplib %d pairs, "
                    "%.1f us each; ratio %.2f (goal >= 1.0); longest loop step %.1f ms (goal < 20)\n",
                    size, ListMessageIds::count, ourPer, pythonPairs, pythonPer,
                    ourPer > 0 ? pythonPer / ourPer : 0, longest * 1000);
        bench::printRatioLine(
            "IMAP uid and message-id listing of " + std::to_string(size), ">= 1.0", "imaplib",
            ListMessageIds::count == pythonPairs ? speedRatios(ourLists, pythonLists) : bench::RoundRatios());
    }
    return 0;
}
