// The printers page's queue table with 1,000 documents on 20 printers: rebuilding its rows and
// repainting the page of rows in view, next to a QTableWidget of the same size refilled with the
// same texts and repainted, in the same run. Prints the time per rebuild and repaint of each and
// the ratio queue table / Qt:
//   build/default/bench/queue_table_bench [rounds]

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>

#include "app/printers/queue_table.h"
#include "framework/windows/c_window.h"
#include "framework/windows/window_canvas.h"
#include "framework_bench.h"
#include "printing/conditional_logger.h"
#include "printing/printer_manager.h"

namespace pelrano {
namespace {

// Documents are dealt out in steps of kPrinters, so 1,000 over 20 printers gives each exactly 50.
constexpr int kPrinters = 20;
constexpr int kDocuments = 1000;
constexpr int kWidth = 460;
constexpr int kHeight = 120;

class SilentQueueLogger : public ConditionalLogger {
public:
    void log(const UString&) override {}
    void logVerbose(const UString&) override {}
};

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    using namespace pelrano;
    // Text that is not a number becomes 0 in atoi and is raised to 1, so at least one round is
    // asked for.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    // Must run before the QApplication is constructed, as Qt chooses its platform plugin there.
    bench::useOffscreenPlatform();
    // The printer manager tidies the documents folder: a private one.
    QTemporaryDir home;
    ::setenv("HOME", home.path().toUtf8().constData(), 1);
    ::setenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8().constData(), 1);
    QApplication qt(argc, argv);
    auto setup = std::make_unique<bench::BenchWindow>(kWidth, kHeight);
    CWindow& window = setup->window();

    SilentQueueLogger logger;
    PrinterManagerContext context;
    context.logger = &logger;
    context.queueFolder = UString((home.path() + QStringLiteral("/queue")).toUtf8().constData());
    auto manager = std::make_unique<PrinterManager>(context);
    std::vector<std::vector<std::string>> texts;
    for (int p = 0; p < kPrinters; ++p) {
        // Numbering from 10 to 29 keeps every name at two digits, so the printer texts are equally
        // long.
        const std::string printer = "printer " + std::to_string(p + 10);
        Printer* added = manager->printerList().addPrinter(new Printer(UString(printer.c_str())));
        // Printer p takes every 20th number from p on: p = 3 gets 3, 23, 43 up to 983. Each
        // document number is used once.
        for (int d = p; d < kDocuments; d += kPrinters) {
            auto document = std::make_unique<QueueDocument>();
            const std::string name = "document " + std::to_string(d) + ".pdf";
            document->setFilename(UString(name.c_str()));
            document->setPrinterName(added->name);
            added->addDocument(document.release());
            // The same three texts are kept for the QTableWidget, printer by printer: rows 0 to 49
            // are those of "printer 10".
            texts.push_back({"Queued", name, printer});
        }
    }
    auto* table =
        new QueueTable(&window, &window, kWidth, kHeight, 0, 0, SizingMode::fixed, SizingMode::fixed);
    table->setPrinterManager(*manager);
    // Events pending from the setup are handled here, outside the timed rounds.
    QApplication::processEvents();
    WindowCanvas& canvas = window.canvasWidget();

    QTableWidget widget;
    widget.horizontalHeader()->hide();
    widget.verticalHeader()->hide();
    widget.setColumnCount(3);
    widget.setColumnWidth(0, QueueTable::kStateWidth);
    // The middle column takes what the other two leave, so the three together fill kWidth.
    widget.setColumnWidth(1, kWidth - QueueTable::kStateWidth - QueueTable::kPrinterWidth);
    widget.setColumnWidth(2, QueueTable::kPrinterWidth);
    widget.setGeometry(0, 0, kWidth, kHeight);
    widget.show();
    QApplication::processEvents();

    const double tableRound = bench::microsecondsPer(rounds, [&](int) {
        table->rebuildRows();
        table->Refresh();
        canvas.repaint();
    });
    const double widgetRound = bench::microsecondsPer(rounds, [&](int) {
        widget.clearContents();
        // Each round starts from no rows, so the widget pays for building all 3,000 items again.
        // It owns the items given to setItem and deletes the previous round's when they are
        // cleared.
        widget.setRowCount(0);
        widget.setRowCount(static_cast<int>(texts.size()));
        for (int row = 0; row < static_cast<int>(texts.size()); ++row)
            for (int column = 0; column < 3; ++column)
                widget.setItem(row, column,
                               new QTableWidgetItem(QString::fromStdString(
                                   texts[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)])));
        // repaint() paints before it returns, which puts the drawing inside the measured time;
        // update() would only schedule it.
        widget.viewport()->repaint();
    });

    std::printf("%d documents on %d printers: rebuild and repaint, %d rounds (microseconds)\n", kDocuments,
                kPrinters, rounds);
    // A ratio below 1 means the queue table is faster: 50 against 200 microseconds prints 0.25.
    std::printf("queue table %10.1f  QTableWidget %10.1f  ratio %6.2f\n", tableRound, widgetRound,
                tableRound / widgetRound);
    // The table lets go of the manager before the manager is destroyed, and the window goes last,
    // while the QApplication still exists.
    table->dropPrinterManager();
    manager.reset();
    setup.reset();
    return 0;
}
