#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/printers/printer_table.h"
#include "app/printers/printers_page.h"
#include "app/printers/queue_table.h"
#include "app/support/auth_dialog_fixture.h"
#include "app/support/shell_director.h"
#include "core/bytes/data_collection.h"
#include "printing/conditional_logger.h"
#include "printing/printer_manager.h"

namespace pelrano::test {

// Keeps the printer manager's log lines, as UTF-8.
class PrinterLogLines : public ConditionalLogger {
public:
    void log(const UString& line) override { lines.emplace_back(utf8Of(line)); }
    void logVerbose(const UString& line) override { log(line); }
    std::vector<std::string> lines;
};

// The main window over a printer manager with the printers labeve and labpdf (no printing
// system: the page reads only their names and queues), queue files in a private folder,
// settings in a private configuration folder, and the authorisation dialogs' services.
class PrintersPageTest : public AuthDialogTest {
protected:
    void SetUp() override
    {
        AuthDialogTest::SetUp();
        std::filesystem::create_directories(folder.path() + "/data/pelrano");
        services.checker = checker;
        director = new ShellDirector(app.get());
        director->GetWindow()->Select();
    }
    void TearDown() override
    {
        if (manager)
            panes().printerTable->dropPrinterManager();
        if (manager)
            panes().queueTable->dropPrinterManager();
        manager.reset();
        AuthDialogTest::TearDown();
    }

    const PrintersPagePanes& panes() const { return director->templ.printersPanes(); }

    // A new manager (the old one gone, as after a restart) with the two printers; with
    // `restore` the queue files come back. The tables are handed the manager as at start-up.
    PrinterManager& start(bool restore = false)
    {
        if (manager) {
            panes().printerTable->dropPrinterManager();
            panes().queueTable->dropPrinterManager();
        }
        manager.reset();
        PrinterManagerContext context;
        context.logger = &logger;
        context.preferences = settings.get();
        context.queueFolder = UString(queueFolder.c_str());
        manager = std::make_unique<PrinterManager>(context);
        manager->printerList().addPrinter(new Printer(UString("labeve")));
        manager->printerList().addPrinter(new Printer(UString("labpdf")));
        if (restore)
            manager->files().readQueueFiles();
        panes().printerTable->setPrinterManager(*manager, services);
        panes().queueTable->setPrinterManager(*manager);
        return *manager;
    }

    // Queues a text document the way a print request arrives.
    QueueDocument* queue(const char* printer, const char* name, std::int32_t batch = 1, std::int16_t did = 0,
                         std::int16_t pnx = 0)
    {
        PrintRequest request;
        request.setVersion(2);
        request.setPrinterName(UString(printer));
        request.setFilename(UString(name));
        request.setFormat(UString("TEXT"));
        request.setDid(did);
        request.setPnx(pnx);
        DataCollection body;
        body.appendBytes("hello", 5);
        request.setBodyData(body);
        return manager->files().queuePrintRequest(*manager->printerList().findPrinter(UString(printer)),
                                                  request, batch, true, UString("ann"));
    }

    ScopedEnv homeVariable{"HOME", folder.path().c_str()};
    ScopedEnv dataHome{"XDG_DATA_HOME", (folder.path() + "/data").c_str()};
    ScopedEnv documents{"XDG_DOCUMENTS_DIR", (folder.path() + "/Documents").c_str()};
    std::string queueFolder = folder.path() + "/queue";
    PrinterLogLines logger;
    std::shared_ptr<AccountChecker> checker;
    ShellDirector* director = nullptr;
    std::unique_ptr<PrinterManager> manager;
};

} // namespace pelrano::test
