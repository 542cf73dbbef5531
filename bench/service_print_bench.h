#pragma once

// A print controller as the service runs it, over a stand-in printing system with one printer,
// "Office": the benchmarks of the controllers print through it. A bench derives from it and adds
// its controllers as members, so they go before the printer manager. The Qt application must
// exist.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/loop/framework_hooks.h"
#include "framework/printing/print_system.h"
#include "printing/conditional_logger.h"
#include "printing/cups/spooler_print_system.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "settings/preferences.h"

namespace pelrano::bench {

class SilentPrintLogger : public ConditionalLogger {
public:
    void log(const UString&) override {}
};

// A private home for the bench's process: a new folder "pelrano-<name>-bench-<pid>" of the
// temporary folder, with HOME and the XDG folders pointing into it and Qt's offscreen platform
// chosen. Call before the Qt application is made; the caller removes the folder.
inline std::filesystem::path makeBenchHome(const char* name)
{
    namespace fs = std::filesystem;
    const fs::path work =
        fs::temp_directory_path() / ("pelrano-" + std::string(name) + "-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "data/pelrano/Pelrano");
    setenv("HOME", work.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (work / "Documents").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return work;
}

template <class SpoolerType> struct ServicePrintBench {
    Preferences preferences;
    SpoolerType spooler;
    SilentPrintLogger logger;
    SpoolerPrintSystem system{spooler, logger, preferences};
    std::unique_ptr<PrinterManager> manager;

    template <class... SpoolerArgs>
    explicit ServicePrintBench(SpoolerArgs&&... spoolerArgs)
        : spooler(std::forward<SpoolerArgs>(spoolerArgs)...)
    {
        setServiceMode(true);
        spooler.add("Office");
        spooler.defaultPrinter = UString("Office");
        setPrintSystem(&system);
        PrinterManagerContext context;
        context.logger = &logger;
        context.spooler = &spooler;
        context.preferences = &preferences;
        manager = std::make_unique<PrinterManager>(context);
        manager->printerList().addPrinter(new Printer("Office"));
    }
    ~ServicePrintBench()
    {
        manager.reset();
        setPrintSystem(nullptr);
    }
    ServicePrintBench(const ServicePrintBench&) = delete;
    ServicePrintBench& operator=(const ServicePrintBench&) = delete;

    // A new document of the printer's queue, in the printing state the queue hands it over in;
    // its data are the caller's to fill.
    QueueDocument* queue(const char* name, const char* format)
    {
        auto* document = new QueueDocument;
        document->setPrinterName(UString("Office"));
        document->setFilename(UString(name));
        document->setFormat(UString(format));
        manager->printerList().getPrinters().get(0)->addDocument(document);
        manager->printerList().setDocumentState(*document, QueueStatus::printing);
        return document;
    }
};

} // namespace pelrano::bench
