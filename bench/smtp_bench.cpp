// The SMTP sender against the private aiosmtpd sink of the end-to-end tests, next to Python's
// smtplib sending the same messages in the same run (STARTTLS, login, then the messages):
// 1,000 messages of 10 KB (messages per second of each and their ratio, goal at least 1.0), and
// one message of 25 MB (seconds of each, goal at least 1.0, and this process's largest peak
// resident size above its idle size while sending it, goal under 32 MiB: the message streams from
// its temporary file). Each is sent for a few rounds, the two clients taking turns at going
// first (the large message fifteen times a round, a round's figure the median of its fifteen); the
// message rates are the medians of the rounds, and a ratio line of each gives smtplib's time over
// ours round by round (a round whose sending failed fails). Run by hand
// (needs python3-aiosmtpd):
//   build/default/bench/smtp_bench [messages] [megabytes] [rounds]
#include <QCoreApplication>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/best_seconds.h"
#include "bench/mail_reader_bench.h"
#include "bench/paired_turns.h"
#include "bench/processors.h"
#include "bench/ratio_line.h"
#include "bench/service_bench.h"
#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_source.h"
#include "e2e/private_smtp_sink.h"
#include "mail/smtp/email_sender_job.h"
#include "mail/smtp/email_sender_login_job.h"
#include "mail/smtp/smtp_sender.h"
#include "net/sockets/tls_binding.h"
#include "platform/event_loop.h"
#include "support/test_files.h"

namespace {

using namespace pelrano;
using Clock = std::chrono::steady_clock;

// Turns a round of the large message: its round figure is the median of as many sends a side.
constexpr int kLargeTurns = 15;

// Processor seconds of the children waited for so far.
double childrenSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A timed run: its seconds and the processor seconds of the client and of the sink meanwhile.
struct TimedRun {
    double seconds = 0;
    double client = 0;
    double sink = 0;
};

double residentMiB(const char* key)
{
    return std::atof(bench::processStatusLine(::getpid(), key).c_str()) / 1024.0;
}

// A message of `bytes` bytes: a header and lines of 74 characters, every hundredth a lone period.
void writeMessage(const std::string& path, std::int64_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << "Subject: bench\r\n\r\n";
    std::int64_t written = 18;
    for (std::int64_t line = 0; written + 76 <= bytes; ++line) {
        out << (line % 100 == 99 ? std::string(".") + std::string(73, 'y') : std::string(74, 'x')) << "\r\n";
        written += 76;
    }
    out << std::string(static_cast<std::size_t>(bytes - written - 2), 'z') << "\r\n";
}

// Sends `count` copies of the message file through one login; the seconds from the start of the
// chain to the server's answer to the last message (the log-out not counted), and the processor
// time of this process and of the sink meanwhile.
TimedRun sendWithSender(EventLoop& loop, e2e::PrivateSmtpSink& sink, const char* listener,
                        test::TempFolder& files, const std::string& message, int count,
                        const std::function<void()>& queued = {})
{
    bench::MailBenchListener end;
    // No log: the benchmark measures the sending.
    auto sender = std::make_unique<SMTPSender>(loop, nullptr, "localhost", sink.port(listener), false, false,
                                               0, false, false, false, false);
    sender->setListener(&end);
    int opened = 0;
    auto job = std::make_unique<EmailSenderJob>(UString(), [&](DataFileSource& source) {
        source.open(files.ufile("queued-" + std::to_string(++opened) + ".txt"), 1, true, true);
    });
    StringList recipients;
    recipients.add("to@example.test");
    {
        DataFileSource data;
        data.setDirectOpen(true);
        if (!data.loadFromFile(UString(message.c_str()))) {
            std::fprintf(stderr, "cannot read %s\n", message.c_str());
            std::exit(1);
        }
        for (int i = 0; i < count; ++i)
            job->addMessage(recipients, data);
    }
    if (queued)
        queued();
    const std::shared_ptr<EmailSendQueue> queue = job->queue();
    job->setNext(std::make_unique<LogoutJob>());
    auto login = std::make_unique<EmailSenderLoginJob>(UString(e2e::PrivateSmtpSink::kUser),
                                                       UString(e2e::PrivateSmtpSink::kPassword),
                                                       UString("bench@example.test"));
    login->setNext(std::move(job));
    TimedRun run;
    run.client = -bench::processCpuSeconds(::getpid());
    run.sink = -bench::processCpuSeconds(sink.pid());
    const auto start = Clock::now();
    Clock::time_point last = start;
    sender->setCurrentJob(std::move(login));
    while (!end.done) {
        loop.processStep(std::chrono::milliseconds(100));
        if (queue->isEmpty() && last == start) {
            last = Clock::now();
            run.client += bench::processCpuSeconds(::getpid());
            run.sink += bench::processCpuSeconds(sink.pid());
        }
    }
    run.seconds = std::chrono::duration<double>(last - start).count();
    if (end.failed || !queue->isEmpty()) {
        std::printf("sender: %d messages not sent\n", queue->count());
        // No time for a run that failed: its round fails.
        run.seconds = 0;
    }
    return run;
}

// smtplib's seconds, and the processor time of its process (with its start) and of the sink.
TimedRun sendWithSmtplib(e2e::PrivateSmtpSink& sink, const char* listener, int count, std::int64_t bytes)
{
    const bool tls = std::string(listener) != "plain";
    const std::string command = "/usr/bin/python3 " PELRANO_BENCH_DIR "/smtp_bench_python.py " +
                                std::to_string(sink.port(listener)) + " " + (tls ? sink.caFile() : "-") +
                                " " + e2e::PrivateSmtpSink::kUser + " " + e2e::PrivateSmtpSink::kPassword +
                                " " + std::to_string(count) + " " + std::to_string(bytes);
    TimedRun run;
    run.client = -childrenSeconds();
    run.sink = -bench::processCpuSeconds(sink.pid());
    run.seconds = std::atof(test::commandOutput(command).c_str());
    run.client += childrenSeconds();
    run.sink += bench::processCpuSeconds(sink.pid());
    return run;
}

// Points TMPDIR at /dev/shm while it lives (when that folder is writable), then puts it back.
class TempFolderInMemory {
public:
    TempFolderInMemory()
    {
        if (const char* tmp = std::getenv("TMPDIR")) {
            m_hadValue = true;
            m_saved = tmp;
        }
        if (::access("/dev/shm", W_OK) == 0)
            ::setenv("TMPDIR", "/dev/shm", 1);
    }
    ~TempFolderInMemory()
    {
        if (m_hadValue)
            ::setenv("TMPDIR", m_saved.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    TempFolderInMemory(const TempFolderInMemory&) = delete;
    TempFolderInMemory& operator=(const TempFolderInMemory&) = delete;

private:
    bool m_hadValue = false;
    std::string m_saved;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 25;
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 3);
    // The sink keeps its mailbox in memory (/dev/shm) where it can: on the test machine's ext4
    // without a journal, every file created looks past the inodes freed in the last seconds, so
    // the sender's temporary files (one removed per message) would slow the sink's own files down
    // and charge the sender for the server's disk. A server on the same disk as its client is the
    // benchmark's arrangement, not what is measured.
    // The sink runs on the first processor the bench may use, both clients on the second: where
    // the scheduler puts the sink beside a client moves a message's time by more than the
    // clients differ, and it would put them differently from send to send.
    const std::vector<int> cpus = bench::allowedProcessors();
    bench::runOn(cpus.size() >= 2 ? cpus[0] : -1);
    auto inMemory = std::make_unique<TempFolderInMemory>();
    e2e::PrivateSmtpSink sink(PELRANO_SINK_SCRIPT);
    inMemory.reset();
    bench::runOn(cpus.size() >= 2 ? cpus[1] : -1);
    if (!sink.startError().empty()) {
        std::printf("%s\n", sink.startError().c_str());
        return 1;
    }
    if (!sink.skipReason().empty()) {
        std::printf("skipped: %s\n", sink.skipReason().c_str());
        return 0;
    }
    setTLSTrustLocation(sink.caFile(), "");
    EventLoop loop;
    test::TempFolder files;

    const std::int64_t large = static_cast<std::int64_t>(megabytes) * 1000 * 1000;
    writeMessage(files.file("large.eml"), large);
    double aboveIdle = 0; // the largest peak resident size above the size at rest of our rounds
    const double largeMB = static_cast<double>(large) / 1e6;
    const auto ownLarge = [&] {
        double idle = 0;
        const double seconds = sendWithSender(loop, sink, "main", files, files.file("large.eml"), 1, [&] {
                                   // The peak from here on: reset, then the size at rest.
                                   std::ofstream("/proc/self/clear_refs") << "5";
                                   idle = residentMiB("VmRSS:");
                               }).seconds;
        aboveIdle = std::max(aboveIdle, residentMiB("VmHWM:") - idle);
        return seconds > 0 ? largeMB / seconds : 0.0;
    };
    const auto pythonLarge = [&] {
        const double seconds = sendWithSmtplib(sink, "main", 1, large).seconds;
        return seconds > 0 ? largeMB / seconds : 0.0;
    };
    // Rounds of kLargeTurns turns, each turn both clients back to back, the one going first
    // alternating. Smtplib's time over ours is our rate over its: the higher the better.
    std::vector<bench::PairedComparison> comparisons{
        {"one message of " + std::to_string(megabytes) + " MB over STARTTLS (smtplib time / ours)",
         ">= 1.0",
         {"pelrano", {}},
         {"Python smtplib, one connection, aiosmtpd sink", {}},
         ownLarge,
         pythonLarge}};
    bench::runPairedTurns(comparisons, rounds, kLargeTurns);
    std::printf(
        "one message of %d MB over STARTTLS, %d rounds of %d turns; peak resident %.1f MiB above idle "
        "at most (goal under 32):\n",
        megabytes, rounds, kLargeTurns, aboveIdle);
    comparisons.front().ours.print("MB/s", "  ");
    comparisons.front().peer.print("MB/s", "  ");
    bench::printPairedRatio(comparisons.front());

    writeMessage(files.file("small.eml"), 10 * 1000);
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    for (const char* listener : {"plain", "main"}) {
        std::vector<double> own;
        std::vector<double> python;
        TimedRun ownTotal;
        TimedRun pythonTotal;
        for (int round = 0; round < rounds; ++round) {
            // The clients take turns at going first.
            TimedRun ownRun;
            TimedRun pythonRun;
            if (round % 2 == 0) {
                ownRun = sendWithSender(loop, sink, listener, files, files.file("small.eml"), count);
                pythonRun = sendWithSmtplib(sink, listener, count, 10 * 1000);
            } else {
                pythonRun = sendWithSmtplib(sink, listener, count, 10 * 1000);
                ownRun = sendWithSender(loop, sink, listener, files, files.file("small.eml"), count);
            }
            own.push_back(ownRun.seconds);
            python.push_back(pythonRun.seconds);
            for (auto [total, run] : {std::pair{&ownTotal, &ownRun}, std::pair{&pythonTotal, &pythonRun}}) {
                total->client += run->client;
                total->sink += run->sink;
            }
        }
        const double ownRate = count / median(own);
        const double pythonRate = count / median(python);
        std::printf(
            "%d messages of 10 KB %s: pelrano %.0f/s, smtplib %.0f/s, ratio %.2f (goal at least 1.0)\n",
            count, std::string(listener) == "plain" ? "in plain text" : "over STARTTLS", ownRate, pythonRate,
            ownRate / pythonRate);
        // Smtplib's time over ours, round by round: the higher the better.
        bench::printRatioLine(std::to_string(count) + " messages of 10 KB " +
                                  (std::string(listener) == "plain" ? "in plain text" : "over STARTTLS") +
                                  " (smtplib time / ours)",
                              ">= 1.0", "Python smtplib, one connection, aiosmtpd sink",
                              bench::roundRatios(python, own));
        const double perMessage = 1000.0 / (static_cast<double>(count) * rounds);
        std::printf(
            "  processor ms a message: pelrano %.3f (sink %.3f), smtplib %.3f with its start (sink %.3f)\n",
            ownTotal.client * perMessage, ownTotal.sink * perMessage, pythonTotal.client * perMessage,
            pythonTotal.sink * perMessage);
    }
    std::printf("files left in the queue folder: %zu (temporary copies removed once sent)\n",
                files.names().size() - 2);
    return 0;
}
