// Drawing a page of a 10,000 x 6 table and scrolling it by one line, next to a QTableView over
// the same texts, in the same run. Prints the time per repaint and per scroll of each and the
// ratios framework / Qt:
//   build/default/bench/table_bench [rounds]

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QWidget>

#include "framework/tables/c_table.h"
#include "framework/views/c_scroll_pane.h"
#include "framework/windows/c_window.h"
#include "framework/windows/window_canvas.h"
#include "framework/windows/window_object.h"
#include "framework_bench.h"

namespace pelrano {
namespace {

constexpr int kRows = 10000;
constexpr int kColumns = 6;
constexpr int kCellWidth = 80;
constexpr int kCellHeight = 18;
constexpr int kWidth = kColumns * kCellWidth + 15;
constexpr int kHeight = 600;

// The texts both tables show: "row,column", the framework table's default.
class TextModel : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex& = {}) const override { return kRows; }
    int columnCount(const QModelIndex& = {}) const override { return kColumns; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return QString(QString::number(index.row()) + QLatin1Char(',') + QString::number(index.column()));
    }
};

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    using namespace pelrano;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    bench::useOffscreenPlatform();
    QApplication qt(argc, argv);
    auto setup = std::make_unique<bench::BenchWindow>(kWidth, kHeight);
    CWindow& window = setup->window();
    auto* scroller = new CScrollPane(&window, &window, kWidth, kHeight, 0, 0, SizingMode::fixed,
                                     SizingMode::fixed, false, true);
    auto* table =
        new CTable(scroller, scroller, kWidth - 15, kHeight, 0, 0, SizingMode::fixed, SizingMode::fixed);
    scroller->SetPanorama(table);
    table->SetScrollPane(scroller);
    table->SetStandardCellSize(kCellWidth, kCellHeight);
    table->AddCols(kColumns, -1);
    table->AddRows(kRows, -1);
    QApplication::processEvents();
    WindowCanvas& canvas = window.canvasWidget();

    TextModel model;
    QTableView view;
    view.setModel(&model);
    view.horizontalHeader()->hide();
    view.verticalHeader()->hide();
    view.verticalHeader()->setDefaultSectionSize(kCellHeight);
    view.horizontalHeader()->setDefaultSectionSize(kCellWidth);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setGeometry(0, 0, kWidth, kHeight);
    view.show();
    QApplication::processEvents();

    const double tablePage = bench::microsecondsPer(rounds, [&](int) {
        table->Refresh();
        canvas.repaint();
    });
    const double viewPage = bench::microsecondsPer(rounds, [&](int) { view.viewport()->repaint(); });
    // One line down and back up: each round scrolls twice.
    const double tableLine = bench::microsecondsPer(rounds, [&](int i) {
        table->Scroll(0, i % 2 == 0 ? kCellHeight : -kCellHeight, true);
        canvas.repaint();
    });
    QScrollBar* bar = view.verticalScrollBar();
    const double viewLine = bench::microsecondsPer(rounds, [&](int i) {
        bar->setValue(i % 2 == 0 ? kCellHeight : 0);
        view.viewport()->repaint();
    });

    std::printf("a page of a %d x %d table vs QTableView, %d rounds (microseconds)\n", kRows, kColumns,
                rounds);
    std::printf("page:   table %10.1f  view %10.1f  ratio %6.2f\n", tablePage, viewPage,
                tablePage / viewPage);
    std::printf("line:   table %10.1f  view %10.1f  ratio %6.2f\n", tableLine, viewLine,
                tableLine / viewLine);

    setup.reset();
    return 0;
}
