// Enciphered parts benchmark: the request handling in one process with its two workers, as the
// service runs it. Four apps send enciphered printer lists padded to 1 MiB (read and deciphered on
// the workers), each sending its next once answered, while eight apps send small enciphered
// printer lists and prints that the loop answers at once, enciphered, for a minute. Every answer
// is deciphered and read back; one that does not read whole is counted as failed. Prints the
// answers per second of each kind, the worst answer of each (from the request's last byte to its
// answer), the failed answers, and the peak resident memory. Run by hand:
//   build/default/bench/enciphered_parts_bench [seconds]
#include <QCoreApplication>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "platform/event_loop.h"
#include "server/admission/arriving_bytes.h"
#include "server/admission/awaiting_authorisation.h"
#include "server/admission/off_loop_workers.h"
#include "server/admission/queue_shares.h"
#include "server/requests/request_manager.h"
#include "server/support/enciphered_list.h"
#include "server/support/fake_print_queue.h"
#include "server/support/request_client.h"
#include "server/support/server_test_support.h"
#include "server/wire/print_request.h"
#include "server/wire/printer_list_envelopes.h"
#include "settings/preferences.h"
#include "support/test_files.h"

namespace {

using namespace pelrano;
using namespace pelrano::testing;
using Clock = std::chrono::steady_clock;

// The base writes its elements first; this adds one more, "fet", at the end. The small apps send
// it as their print.
class EncipheredPrint : public PrintRequest {
public:
    void writeElements(DataSource& out, const PeerFlags& peer) override
    {
        PrintRequest::writeElements(out, peer);
        writeString(out, "fet", UString("UAC"), peer);
    }
};

// One app's conversation. The sink set in `open` keeps a pointer to `later`, so an App must stay
// at its address once opened: the vectors in `main` are sized before that and never grow.
// `waiting` and `sent` serve the large requests, `prints` the small ones.
struct App {
    std::unique_ptr<RequestManager> manager;
    // Taken from the hello answer and used to sign every request until the app is opened again.
    UString seq;
    // Frames that came through the reply sink and not from `receiveAllData`, kept until the next
    // pass reads them.
    std::vector<std::string> later;
    Clock::time_point sent;
    bool waiting = false;
    int prints = 0;
};

struct Figures {
    std::int64_t answers = 0;
    std::int64_t failed = 0;
    double worstMs = 0;

    // Call it after the answer has been read: the time runs until this call, so it includes
    // deciphering by the client and, for a large request, the wait until the loop comes round to
    // its app. A failed answer counts in `answers` and in the worst time too.
    void add(bool whole, Clock::time_point sent)
    {
        ++answers;
        if (!whole)
            ++failed;
        worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    TestTempFiles temp;
    test::TempFolder queueFolder;
    Preferences settings;
    settings.serverName = "Bench server";
    // 256 MiB for all and 32 MiB per peer, far above the one frame of about 1 MiB that each large
    // app has under way.
    settings.serverLimits.frameMemoryBytes = std::int64_t{256} << 20;
    settings.serverLimits.frameMemoryBytesPerPeer = std::int64_t{32} << 20;
    FakePrintQueue queue{queueFolder.dir(), temp.opener()};
    queue.printers = {"Office"};
    // Its clock stands still at 1000.
    AwaitingAuthorisation awaiting{[] { return 1000.0; }};
    ArrivingBytes arriving;
    ArrivingBytes frameMemory{&ServerLimits::frameMemoryBytes, &ServerLimits::frameMemoryBytesPerPeer,
                              &ServerLimits::frameMemoryNetworkShare};
    QueueShares queueShares;
    RequestServices services{settings, queue,   awaiting, nullptr,   temp.opener(), {},      nullptr,
                             nullptr,  nullptr, nullptr,  &arriving, &frameMemory,  nullptr, &queueShares};
    RequestClient client{temp.opener()};
    EventLoop loop;
    // Declared after the loop and so destroyed before it, since the workers hold its poster.
    OffLoopWorkers workers(loop.poster(), 2);
    services.offLoop = [&workers](OffLoopJob job) { workers.run(std::move(job)); };

    PeerFlags writer;
    writer.peerAcceptsEnciphered = true;
    // Starts a conversation, or replaces the one the app had: a new manager, the `seq` of its
    // hello, and no frames or prints left from before.
    auto open = [&](App& app, const std::string& address) {
        app.manager = std::make_unique<RequestManager>(services);
        app.manager->setPeerAddress(address.c_str());
        const std::vector<Reply> hello = client.read(bytesOf(*app.manager->createHelloResponse()));
        app.seq = hello.empty() ? UString() : UString(hello[0].seq.c_str());
        app.later.clear();
        // No lock guards `later`, so the sink has to run on this thread. A null frame is skipped.
        app.manager->setReplySink([later = &app.later](std::unique_ptr<DataSource> frame) {
            if (frame)
                later->push_back(bytesOf(*frame));
        });
        app.prints = 0;
    };
    // Returns only the replies given during the call. An empty result means that the answer is
    // still to come through the sink.
    auto send = [&](App& app, const std::string& bytes) {
        bool finished = false;
        std::string answers;
        for (auto& frame :
             app.manager->receiveAllData(bytes.data(), static_cast<std::int64_t>(bytes.size()), finished))
            answers += bytesOf(*frame);
        return client.read(answers);
    };

    std::vector<App> bigs(4);
    std::vector<App> smalls(8);
    for (std::size_t i = 0; i < bigs.size(); ++i)
        open(bigs[i], "10.0.4." + std::to_string(i + 1));
    for (std::size_t i = 0; i < smalls.size(); ++i)
        open(smalls[i], "10.0.5." + std::to_string(i + 1));

    EncipheredList large((std::size_t{1} << 20) + 4096);
    Figures big;
    Figures small;
    const Clock::time_point start = Clock::now();
    // The cast is needed because a duration in fractional seconds does not convert implicitly to
    // the clock's whole ticks.
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::int64_t round = 0;
    Clock::time_point nextReport = start + std::chrono::seconds(10);
    // The time is checked once per pass, so the last pass may run past `end`. Large requests still
    // waiting then are not counted.
    while (Clock::now() < end) {
        for (App& app : bigs) {
            if (app.waiting && !app.later.empty()) {
                std::string bytes;
                for (const std::string& frame : app.later)
                    bytes += frame;
                const std::vector<Reply> replies = client.read(bytes);
                // Exactly one reply must come, a list with the queue's single printer, "Office".
                big.add(replies.size() == 1 && replies[0].type == "printerList" &&
                            replies[0].printers.size() == 1,
                        app.sent);
                app.later.clear();
                app.waiting = false;
            }
            if (!app.waiting) {
                RequestClient::sign(large, app.seq);
                // Enciphered before `sent` is taken, so the app's own work stays out of the
                // measured time.
                const std::string frame = writeFrame(large, false, true, writer, temp.opener());
                app.sent = Clock::now();
                app.waiting = true;
                if (!send(app, frame).empty()) {
                    // Answered at once: the part was not read off the loop.
                    big.add(false, app.sent);
                    app.waiting = false;
                }
            }
        }
        ++round;
        for (std::size_t i = 0; i < smalls.size(); ++i) {
            App& app = smalls[i];
            EncipheredList list;
            RequestClient::sign(list, app.seq);
            EncipheredPrint print;
            print.setPrinterName("Office");
            print.setFormat("PDF");
            print.setFilename("doc.pdf");
            DataBuffer body;
            body.appendCString(("%PDF-1.4 round " + std::to_string(round)).c_str());
            print.setBodyData(body);
            RequestClient::sign(print, app.seq);
            // Both frames go in one write, so the replies are expected in the same order: the
            // list, then the print.
            const std::string bytes = writeFrame(list, false, true, writer, temp.opener()) +
                                      writeFrame(print, false, true, writer, temp.opener());
            const Clock::time_point sent = Clock::now();
            const std::vector<Reply> replies = send(app, bytes);
            const bool whole =
                replies.size() == 2 && replies[0].type == "printerList" && replies[1].type == "success";
            // Once for the list and once for the print. They share one time, and if either reply
            // is wrong both count as failed.
            small.add(whole, sent);
            small.add(whole, sent);
            // An app ends its conversation now and then: its prints leave the queue.
            if (++app.prints == 50) {
                // Each small app counts one print per round, so all eight get here in the same
                // round, the 50th after opening. `printed` is shared, so the first of them already
                // drops the prints of the others.
                app.manager->reset();
                queue.printed.clear();
                open(app, "10.0.5." + std::to_string(i + 1));
            }
        }
        // Runs what the workers have posted, without waiting for more. Without this step the large
        // apps would wait for ever, as their answers arrive through the loop.
        static_cast<void>(loop.processStep(std::chrono::milliseconds(0)));
        if (Clock::now() >= nextReport) {
            // A line every ten seconds: a run that ends early still leaves its figures so far.
            const double so = std::chrono::duration<double>(Clock::now() - start).count();
            std::printf("%.0f s: %lld large and %lld small answers, worst %.1f and %.1f ms, %lld failed\n",
                        so, static_cast<long long>(big.answers), static_cast<long long>(small.answers),
                        big.worstMs, small.worstMs, static_cast<long long>(big.failed + small.failed));
            std::fflush(stdout);
            // Counted from the time the report was due, not from now, so that the reports do not
            // drift.
            nextReport += std::chrono::seconds(10);
        }
    }
    // The measured time, not the requested one, as the last pass can overrun.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("enciphered 1 MiB printer lists on the workers: %.1f answers/s, worst %.1f ms, %lld failed\n",
                static_cast<double>(big.answers) / elapsed, big.worstMs, static_cast<long long>(big.failed));
    std::printf("small enciphered lists and prints on the loop: %.1f answers/s, worst %.1f ms, %lld failed\n",
                static_cast<double>(small.answers) / elapsed, small.worstMs,
                static_cast<long long>(small.failed));
    // Linux gives `ru_maxrss` in KiB. The apps run in this process too, so their buffers are part
    // of the figure.
    std::printf("peak resident memory: %ld MiB over %.1f s\n", usage.ru_maxrss / 1024, elapsed);
    // Speed does not affect the exit code; a single failed answer makes it 1.
    return big.failed == 0 && small.failed == 0 ? 0 : 1;
}
