#pragma once

// What the mail reader benchmarks (imap_bench, pop_bench) share: the private Dovecot with the
// test user's mailbox, a chain of login, one job and logout run on the loop, the big message, and
// the whole-message fetch done by a child process of the benchmark, whose peak resident size its
// parent reads.
#include <QCoreApplication>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/threads/mev_callback.h"
#include "e2e/private_dovecot.h"
#include "e2e/service_process.h"
#include "mail/reader/email_reader.h"
#include "mail/reader/email_reader_job.h"
#include "platform/event_loop.h"
#include "support/test_files.h"
#include "support/test_pipes.h"

namespace pelrano::bench {

using MailBenchClock = std::chrono::steady_clock;

// The end of a benchmark's job chain, and whether a failure was shown on the way.
class MailBenchListener : public ProtocolJobManagerListener {
public:
    void allJobsDone(ProtocolJobManager&) override { done = true; }
    void showMessage(const UString& text, const AppException*) override
    {
        std::printf("client: %s\n", text.text8());
        failed = true;
    }
    bool done = false;
    bool failed = false;
};

// Starts the benchmarks' Dovecot without the implicit-TLS listeners; false (with the reason
// printed) when it cannot run here.
inline bool startBenchDovecot(e2e::PrivateDovecot& dovecot)
{
    e2e::PrivateDovecot::Options options;
    options.implicitTLS = false;
    dovecot.start(options);
    if (!dovecot.startError().empty()) {
        std::printf("%s\n", dovecot.startError().c_str());
        std::exit(1);
    }
    if (dovecot.skipReason().empty())
        return true;
    std::printf("skipped: %s\n", dovecot.skipReason().c_str());
    return false;
}

// Login as the test user, the job and logout on the reader; seconds taken. Worker threads'
// completions wake the loop, as the application's loop does. The longest loop step goes to
// longestStep when given; the loop then does not wait, so that a step's time is its work alone.
inline double runReaderChain(EventLoop& loop, EMailReader& reader, std::unique_ptr<ProtocolJob> job,
                             double* longestStep = nullptr)
{
    MailBenchListener listener;
    reader.setListener(&listener);
    auto chain = std::make_unique<EmailReaderLoginJob>("labuser", "labpass1");
    job->setNext(std::make_unique<LogoutJob>());
    chain->setNext(std::move(job));
    const auto start = MailBenchClock::now();
    reader.setCurrentJob(std::move(chain));
    EventLoop::Poster post = loop.poster();
    setCallbackWakeHook([post] { post([] {}); });
    const auto wait = std::chrono::milliseconds(longestStep != nullptr ? 0 : 50);
    double longest = 0;
    while (!listener.done) {
        const auto stepStart = MailBenchClock::now();
        loop.processStep(wait);
        runPendingCallbacks(0);
        longest = std::max(longest, std::chrono::duration<double>(MailBenchClock::now() - stepStart).count());
    }
    setCallbackWakeHook(nullptr);
    reader.setListener(nullptr);
    if (longestStep != nullptr)
        *longestStep = longest;
    return std::chrono::duration<double>(MailBenchClock::now() - start).count();
}

// The best of `rounds` timings of each side, taken in turn (ours, then Python's), so that on a
// shared machine both meet the same spells of load; each function runs one round and returns the
// seconds it timed itself (the same span of work on both sides).
inline std::pair<double, double> bestInTurn(int rounds, const std::function<double()>& ours,
                                            const std::function<double()>& python)
{
    std::pair<double, double> best{1e30, 1e30};
    for (int round = 0; round < rounds; ++round) {
        best.first = std::min(best.first, ours());
        best.second = std::min(best.second, python());
    }
    return best;
}

// A message of about `megabytes` MB: a short header and lines of 74 "x"; with dotLines some
// lines start with a dot (POP stuffs them).
inline std::string bigBenchMessage(int megabytes, bool dotLines)
{
    std::string big = "From: a@example.test\r\nSubject: big\r\n\r\n";
    const std::string line(74, 'x');
    while (big.size() < static_cast<std::size_t>(megabytes) * 1000 * 1000)
        big += (dotLines && big.size() % 7 == 0 ? "." : "") + line + "\r\n";
    return big;
}

// The child's part of a fetch: a Qt application and a loop for `run`, which returns the
// fetched length and seconds; they are printed for the parent.
template <typename Run> int childFetch(const char* name, Run run)
{
    int argc = 1;
    std::string programName(name);
    char* argv[] = {programName.data(), nullptr};
    QCoreApplication application(argc, argv);
    EventLoop loop;
    const auto [length, seconds] = run(loop);
    std::printf("%lld %.6f\n", static_cast<long long>(length), seconds);
    return 0;
}

// A child process driven line by line: ask() writes a line to its standard input and answers
// the line it prints back; finish() closes its input, waits for its end and answers its peak
// resident size in KiB. Two such children take turns request by request, so that both sides of
// a comparison meet the machine at the same speed.
class DrivenChild {
public:
    explicit DrivenChild(const std::vector<std::string>& command)
    {
        // Close-on-exec: another child started later must not hold this one's input open.
        if (!m_pipes.valid())
            return;
        m_pid = e2e::spawnService(command, false, [this] {
            ::dup2(m_pipes.itsRead.get(), STDIN_FILENO);
            ::dup2(m_pipes.itsWrite.get(), STDOUT_FILENO);
        });
        m_pipes.itsRead.reset();
        m_pipes.itsWrite.reset();
    }
    DrivenChild(const DrivenChild&) = delete;
    DrivenChild& operator=(const DrivenChild&) = delete;
    ~DrivenChild() { finish(); }

    // Empty when the child ended.
    std::string ask(const std::string& line)
    {
        const std::string sent = line + "\n";
        if (m_pid <= 0 ||
            ::write(m_pipes.ourWrite.get(), sent.data(), sent.size()) != static_cast<ssize_t>(sent.size()))
            return {};
        // The answers are a few words: read to the end of the line, a byte at a time.
        std::string answer;
        char byte = 0;
        while (::read(m_pipes.ourRead.get(), &byte, 1) == 1) {
            answer += byte;
            if (byte == '\n')
                break;
        }
        return answer;
    }

    long finish()
    {
        m_pipes.ourWrite.reset();
        if (m_pid > 0) {
            char rest[512];
            while (::read(m_pipes.ourRead.get(), rest, sizeof rest) > 0) {
            }
            int status = 0;
            struct rusage usage {};
            ::wait4(m_pid, &status, 0, &usage);
            m_peakKiB = usage.ru_maxrss;
        }
        m_pipes.ourRead.reset();
        m_pid = -1;
        return m_peakKiB;
    }

private:
    test::ProgramPipes m_pipes;
    pid_t m_pid = -1;
    long m_peakKiB = 0;
};

struct ChildFetch {
    long long length = 0;
    double seconds = 0;
    long peakKiB = 0;
};

// Runs this program again with `arguments` (its childFetch part) and reads what the child
// printed and its peak resident size.
inline ChildFetch runChildFetch(const std::string& arguments)
{
    const std::string out =
        test::commandOutput("python3 -c 'import subprocess,resource\nr=subprocess.run([\"/proc/" +
                            std::to_string(::getpid()) + "/exe\"," + arguments +
                            "],capture_output=True,text=True)\nprint(r.stdout.strip(),"
                            "resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n'");
    ChildFetch fetch;
    std::sscanf(out.c_str(), "%lld %lf %ld", &fetch.length, &fetch.seconds, &fetch.peakKiB);
    return fetch;
}

// Prints the fetch's speed beside Python's and its peak resident size against the message.
inline void printFetchResults(const char* what, const char* python, const ChildFetch& ours,
                              long long pythonLength, double pythonSeconds)
{
    const double ourMBs = ours.seconds > 0 ? ours.length / 1e6 / ours.seconds : 0;
    const double pythonMBs = pythonSeconds > 0 ? pythonLength / 1e6 / pythonSeconds : 0;
    std::printf("%s: pelrano %lld bytes %.1f MB/s, %s %lld bytes %.1f MB/s, ratio %.2f (goal >= 1.0)\n", what,
                ours.length, ourMBs, python, pythonLength, pythonMBs, pythonMBs > 0 ? ourMBs / pythonMBs : 0);
    std::printf("peak resident of the fetch: %.1f MB, %.2f times the message (goal < 2.5)\n",
                ours.peakKiB / 1024.0,
                ours.length > 0 ? ours.peakKiB * 1024.0 / static_cast<double>(ours.length) : 0);
}

} // namespace pelrano::bench
