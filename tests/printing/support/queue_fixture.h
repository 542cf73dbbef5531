#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/bytes/data_collection.h"
#include "core/text/app_exception.h"
#include "printing/preview_manager.h"
#include "printing/print_controller.h"
#include "printing/support/manual_queue_clock.h"
#include "printing/support/printing_fixture.h"

namespace pelrano::test {

// A controller that records what it prints and ends each job as told: finished after the call,
// finished within it (as the image controller does), still running after the call, or failing.
class ScriptedController : public PreviewCoreController {
public:
    enum class Outcome { finish, finishWithin, keepRunning, fail };

    using PreviewCoreController::PreviewCoreController;

    void setupPrintOptions(QueueDocument&) override {}
    // A finished job is reported after the print call (finishPending), as the controllers that
    // wait for another application do.
    void print(PrinterManager& manager, QueueDocument& document) override
    {
        printed.push_back(document.getFilename().toMultiByte(65001));
        bodies.push_back(document.getBodyData().length());
        if (onPrint)
            onPrint(document);
        if (outcome == Outcome::fail)
            throwAppException(AppException(kErrExternalPrint, "printer on fire"));
        if (outcome == Outcome::finish)
            pending.push_back(&document);
        if (outcome == Outcome::finishWithin)
            manager.step().documentFinished(&document, 0);
    }
    void finishPending(PrinterManager& manager)
    {
        for (QueueDocument* document : pending)
            manager.step().documentFinished(document, 0);
        pending.clear();
    }

    Outcome outcome = Outcome::finish;
    std::function<void(QueueDocument&)> onPrint;
    std::vector<std::string> printed;
    std::vector<std::int64_t> bodies;
    std::vector<QueueDocument*> pending;
};

// A printer manager over a private queue folder with a stepped clock and a dispatcher whose
// text controller is scripted ("TEXT" documents go to it).
class QueueFixture : public PrintingFixture {
protected:
    QueueFixture()
    {
        PreviewManager::Controllers controllers;
        auto scripted = std::make_unique<ScriptedController>(*preferences);
        controller = scripted.get();
        controllers[PreviewManager::text] = std::move(scripted);
        dispatcher = std::make_unique<PreviewManager>(*preferences, std::move(controllers));
        encryptionAvailable = 1;
        reload(false);
        logLines.clear();
    }
    ~QueueFixture() override
    {
        queue.reset();
        encryptionAvailable = 1;
    }

    // The fixture's context with the stepped clock, the dispatcher and the private folder.
    PrinterManagerContext queueContext()
    {
        PrinterManagerContext c = context();
        c.clock = &clock;
        c.previewManager = dispatcher.get();
        c.queueFolder = UString(folder.c_str());
        return c;
    }

    // A new manager (the old one gone, as after a restart) with printers P1 and P2; with
    // `restore` it reads the queue folder back.
    PrinterManager& reload(bool restore)
    {
        queue.reset();
        queue = std::make_unique<PrinterManager>(queueContext());
        dispatcher->printerManager = queue.get();
        queue->printerList().addPrinter(new Printer(UString("P1")));
        queue->printerList().addPrinter(new Printer(UString("P2")));
        if (restore)
            queue->files().readQueueFiles();
        return *queue;
    }

    // A new manager with printer P1 whose queue folder lies below a plain file, so it can never
    // be made, whoever runs the test.
    PrinterManager& reloadUnwritable()
    {
        std::ofstream(home.path() + "/plain") << "x";
        PrinterManagerContext c = queueContext();
        c.queueFolder = UString((home.path() + "/plain/queue").c_str());
        queue.reset();
        queue = std::make_unique<PrinterManager>(c);
        queue->printerList().addPrinter(new Printer(UString("P1")));
        return *queue;
    }

    static std::unique_ptr<PrintRequest> request(const char* printer, const char* name,
                                                 const std::string& body)
    {
        auto r = std::make_unique<PrintRequest>();
        r->setVersion(2);
        r->setPrinterName(UString(printer));
        r->setFilename(UString(name));
        r->setFormat(UString("TEXT"));
        DataCollection data;
        data.appendBytes(body.data(), static_cast<std::int64_t>(body.size()));
        r->setBodyData(data);
        return r;
    }

    QueueDocument* queueOne(const char* printer, const char* name, std::int32_t batch = 1,
                            bool authorised = true, const std::string& body = "hello")
    {
        auto r = request(printer, name, body);
        return queue->files().queuePrintRequest(*queue->printerList().findPrinter(UString(printer)), *r,
                                                batch, authorised, UString("ann"));
    }

    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string fileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static std::string text(const UString& s) { return s.toMultiByte(65001); }

    std::vector<std::string> queuedNames(const char* printer)
    {
        std::vector<std::string> names;
        Printer* p = queue->printerList().findPrinter(UString(printer));
        for (std::int32_t i = 0; p != nullptr && i < p->documentCount(); ++i)
            names.push_back(text(p->getDocument(i)->getFilename()));
        return names;
    }

    // Has the step post its tasks to `posted` instead of a loop; runPosted runs them.
    void usePoster()
    {
        queue->step().setPoster([this](std::function<void()> task) { posted.push_back(std::move(task)); });
    }
    void runPosted()
    {
        std::vector<std::function<void()>> tasks;
        tasks.swap(posted);
        for (const auto& task : tasks)
            task();
    }

    // One step of the idle task, then the end of the job it started, if any.
    void stepAndFinish()
    {
        queue->step().processQueue();
        controller->finishPending(*queue);
    }

    std::string folder = home.path() + "/queue";
    // The tasks the step posted (usePoster), kept until runPosted runs them.
    std::vector<std::function<void()>> posted;
    ManualQueueClock clock;
    ScriptedController* controller = nullptr;
    std::unique_ptr<PreviewManager> dispatcher;
    std::unique_ptr<PrinterManager> queue;
};

} // namespace pelrano::test
