// The queue step with 3,000 documents of as many batches queued while the printing system refuses
// every job: the time each 500 documents take to be tried and put back to wait, in the pass that
// tries them all, and then the time of a pass over the whole queue while every document waits
// for its next try, for 500, 1,500 and 3,000 queued documents, and the time of a conversation's
// close beside 500 and 3,000 queued documents. Each step must stay as fast as the first: the last
// 500 as the first 500 (ratio near 1), a waiting pass linear in the documents (the time per
// document flat), a close as fast beside many as beside few (ratio near 1).
//   build/default/bench/queue_step_bench [documents]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "core/text/app_exception.h"
#include "printing/conditional_logger.h"
#include "printing/cups/spooler.h"
#include "printing/preview_manager.h"
#include "printing/print_controller.h"
#include "printing/printer_manager.h"
#include "printing/queue_clock.h"
#include "server/wire/print_request.h"
#include "settings/preferences.h"

namespace pelrano {
namespace {

using Clock = std::chrono::steady_clock;

class SilentLogger : public ConditionalLogger {
public:
    void log(const UString&) override {}
    void logVerbose(const UString&) override {}
};

// A clock that stands still unless moved: one pass tries every document.
class StillClock : public QueueClock {
public:
    std::int64_t nowMillis() const override { return millis; }
    double nowAbsoluteTime() const override { return 800000000.0 + static_cast<double>(millis) / 1000.0; }
    std::int64_t millis = 5000000000;
};

// A printing system that fails every job as a lost answer does: each document waits for its own
// next try, its place kept in its printer's line, and the documents behind it go on.
class RefusingSpooler : public Spooler {
public:
    bool listPrinters(std::vector<SpoolerPrinter>&, std::int32_t& error) override
    {
        error = 0x0502;
        return false;
    }
    UString defaultPrinterName() override { return UString(); }
    bool describePrinter(const UString&, PrinterDescription&, std::int32_t& error) override
    {
        error = 0x0502;
        return false;
    }
    bool findMedia(const UString&, double, double, PrinterMedia&) override { return false; }
    std::int32_t submitDocument(const SpoolJob&) override
    {
        ++m_unreachable;
        throwAppException(AppException(kErrExternalPrint, "The printing system cannot be reached"));
    }
    UString jobOwner(const UString*, std::int32_t) override { return UString(); }
    std::uint64_t unreachableCount() const override { return m_unreachable; }
    bool keepsPlaceFor(const UString&) override { return true; }
    bool keepsPlaces() override { return true; }

private:
    std::uint64_t m_unreachable = 0;
};

// Hands every document to the printing system; counts the tries and notes the time of every 500th.
class HandingController : public PreviewCoreController {
public:
    HandingController(Preferences& preferences, Spooler& spooler)
        : PreviewCoreController(preferences), m_spooler(spooler)
    {
    }
    void setupPrintOptions(QueueDocument&) override {}
    void print(PrinterManager&, QueueDocument& document) override
    {
        if (++tries % 500 == 0)
            marks.push_back(Clock::now());
        SpoolJob job;
        job.printer = document.getPrinterName();
        m_spooler.submitDocument(job);
    }
    int tries = 0;
    std::vector<Clock::time_point> marks;

private:
    Spooler& m_spooler;
};

double millisBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Queue {
    explicit Queue(Preferences& preferences, const std::string& folder)
    {
        PreviewManager::Controllers controllers;
        auto handing = std::make_unique<HandingController>(preferences, spooler);
        controller = handing.get();
        controllers[PreviewManager::text] = std::move(handing);
        dispatcher = std::make_unique<PreviewManager>(preferences, std::move(controllers));
        PrinterManagerContext context;
        context.logger = &logger;
        context.previewManager = dispatcher.get();
        context.spooler = &spooler;
        context.clock = &clock;
        context.queueFolder = UString(folder.c_str());
        manager = std::make_unique<PrinterManager>(context);
        dispatcher->printerManager = manager.get();
        manager->printerList().addPrinter(new Printer(UString("Office")));
    }
    // Queues the documents as the server does, each of a batch of its own that is complete.
    void fill(int documents)
    {
        Printer& printer = *manager->printerList().findPrinter(UString("Office"));
        for (int n = 1; n <= documents; ++n) {
            PrintRequest request;
            request.setVersion(2);
            request.setPrinterName(UString("Office"));
            request.setFilename(UString(("note-" + std::to_string(n) + ".txt").c_str()));
            request.setFormat(UString("TEXT"));
            DataCollection body;
            body.appendBytes("a note", 6);
            request.setBodyData(body);
            manager->files().queuePrintRequest(printer, request, n, true, UString("ann"), nullptr,
                                               FolderSync::later);
            manager->printerList().addCompletedBatch(n);
        }
    }

    SilentLogger logger;
    StillClock clock;
    RefusingSpooler spooler;
    HandingController* controller = nullptr;
    std::unique_ptr<PreviewManager> dispatcher;
    std::unique_ptr<PrinterManager> manager;
};

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    using namespace pelrano;
    const int documents = argc > 1 ? std::max(500, std::atoi(argv[1])) : 3000;
    QTemporaryDir home;
    ::setenv("HOME", home.path().toUtf8().constData(), 1);
    ::setenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8().constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8().constData(), 1);
    QCoreApplication qt(argc, argv);
    Preferences preferences;

    {
        Queue queue(preferences, home.path().toStdString() + "/queue");
        queue.fill(documents);
        const Clock::time_point start = Clock::now();
        queue.manager->step().processQueue();
        std::printf("one pass trying %d queued documents, the printing system refusing:\n",
                    queue.controller->tries);
        Clock::time_point from = start;
        double first = 0;
        double last = 0;
        for (std::size_t i = 0; i < queue.controller->marks.size(); ++i) {
            const double ms = millisBetween(from, queue.controller->marks[i]);
            std::printf("  documents %5zu to %5zu  %8.1f ms\n", i * 500 + 1, (i + 1) * 500, ms);
            if (i == 0)
                first = ms;
            last = ms;
            from = queue.controller->marks[i];
        }
        std::printf("  last 500 / first 500: %.2f (goal: near 1)\n", first > 0 ? last / first : 0.0);
    }

    std::printf("a pass while every queued document waits for its next try:\n");
    for (const int count : {documents / 6, documents / 2, documents}) {
        Queue queue(preferences, home.path().toStdString() + "/queue-" + std::to_string(count));
        queue.fill(count);
        queue.manager->step().processQueue();
        constexpr int kPasses = 20;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kPasses; ++i)
            queue.manager->step().processQueue();
        const double ms = millisBetween(start, Clock::now()) / kPasses;
        std::printf("  %5d documents  %8.3f ms a pass  %6.2f us a document\n", count, ms,
                    ms * 1000.0 / count);
    }

    // Each conversation's close asks whether a queued document holds its batch: the newest
    // document's, and one that queued nothing (a printer list's).
    std::printf("conversations closing beside the queue:\n");
    double fewest = 0;
    double most = 0;
    for (const int count : {documents / 6, documents}) {
        Queue queue(preferences, home.path().toStdString() + "/closes-" + std::to_string(count));
        queue.fill(count);
        constexpr int kCloses = 20000;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kCloses; ++i)
            queue.manager->printerList().addCompletedBatch(i % 2 == 0 ? count - 1 : count + i);
        const double us = millisBetween(start, Clock::now()) * 1000.0 / kCloses;
        std::printf("  %5d documents  %8.3f us a close\n", count, us);
        (count == documents ? most : fewest) = us;
    }
    std::printf("  %d documents / %d: %.2f (goal: near 1)\n", documents, documents / 6,
                fewest > 0 ? most / fewest : 0.0);
    return 0;
}
