// Appending log lines to the status page's message pane, next to QPlainTextEdit::appendPlainText
// on a pane of the same size, in the same run. Prints the time per line of each and the ratio
// status page / Qt:
//   build/default/bench/status_page_bench [lines]

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <QApplication>
#include <QPlainTextEdit>

#include "app/status_page.h"
#include "core/text/ustring.h"
#include "framework/windows/c_pane.h"
#include "framework_bench.h"

int main(int argc, char** argv)
{
    using namespace pelrano;
    const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    bench::useOffscreenPlatform();
    QApplication qt(argc, argv);
    auto setup = std::make_unique<bench::BenchWindow>(710, 320);
    CWindow& window = setup->window();
    auto* page = new CPane(&window, &window, 710, 320, 0, 0, SizingMode::fixed, SizingMode::fixed);
    StatusPage status(buildStatusPage(*page, &window, SideColumn{572, 25, 106}));
    QApplication::processEvents();

    QPlainTextEdit plain;
    plain.setGeometry(0, 0, 297, 137);
    plain.show();
    QApplication::processEvents();

    const std::string text = "Printing page of document.pdf on the office printer, line ";
    const double pageLine = bench::microsecondsPer(
        lines, [&](int i) { status.appendMessage(UString((text + std::to_string(i)).c_str())); });
    QApplication::processEvents();
    const double qtLine = bench::microsecondsPer(
        lines, [&](int i) { plain.appendPlainText(QString::fromStdString(text + std::to_string(i))); });
    QApplication::processEvents();

    std::printf("%d lines appended (microseconds per line)\n", lines);
    std::printf("status page %10.2f  appendPlainText %10.2f  ratio %6.2f\n", pageLine, qtLine,
                pageLine / qtLine);
    setup.reset();
    return 0;
}
