// Repainting 1,000 framework panes in one window (all of them, then one), next to Qt drawing
// 1,000 QLabels of the same size and text in one widget, in the same run. Prints the time per
// repaint of each and the ratio framework / Qt:
//   build/default/bench/pane_bench [rounds]

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "framework/drawing/drawing_state.h"
#include "framework/drawing/drawing_text.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/c_window.h"
#include "framework/windows/window_canvas.h"
#include "framework/windows/window_object.h"
#include "framework_bench.h"

namespace pelrano {
namespace {

constexpr int kColumns = 40;
constexpr int kRows = 25;
constexpr int kWidth = 19;
constexpr int kHeight = 22;

// A pane as a label draws itself: its background and a short text.
class LabelPane : public CPane {
public:
    LabelPane(CView* enclosure, int left, int top, std::string text)
        : CPane(enclosure, enclosure, kWidth, kHeight, left, top, SizingMode::fixed, SizingMode::fixed),
          m_text(std::move(text))
    {
    }
    void Draw(const Rect&) override
    {
        Rect frame;
        GetFrame(frame);
        setForeColor(0xFFFFFF);
        paintRect(frame);
        setForeColor(0x000000);
        moveTo(frame.left + 2, frame.bottom - 6);
        drawString(m_text);
    }

private:
    std::string m_text;
};

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    using namespace pelrano;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    bench::useOffscreenPlatform();
    QApplication qt(argc, argv);
    auto setup = std::make_unique<bench::BenchWindow>(kColumns * kWidth, kRows * kHeight);
    CWindow& window = setup->window();
    std::vector<CPane*> panes;
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column)
            panes.push_back(
                new LabelPane(&window, column * kWidth, row * kHeight, std::to_string(panes.size() % 100)));
    QApplication::processEvents();
    WindowCanvas& canvas = window.canvasWidget();

    QWidget labels;
    labels.setGeometry(0, 0, kColumns * kWidth, kRows * kHeight);
    std::vector<QLabel*> qtLabels;
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            auto* label = new QLabel(QString::number(qtLabels.size() % 100), &labels);
            label->setAutoFillBackground(true);
            label->setGeometry(column * kWidth, row * kHeight, kWidth, kHeight);
            qtLabels.push_back(label);
        }
    labels.show();
    QApplication::processEvents();

    const double paneAll = bench::microsecondsPer(rounds, [&](int) {
        for (CPane* pane : panes)
            pane->Refresh();
        canvas.repaint();
    });
    // Qt paints a widget tree on demand into a pixmap: the labels' full drawing, as grab does it.
    const double labelAll = bench::microsecondsPer(rounds, [&](int) { (void)labels.grab(); });
    const double paneOne = bench::microsecondsPer(rounds, [&](int i) {
        panes[static_cast<std::size_t>(i) % panes.size()]->Refresh();
        canvas.repaint();
    });
    const double labelOne = bench::microsecondsPer(
        rounds, [&](int i) { (void)qtLabels[static_cast<std::size_t>(i) % qtLabels.size()]->grab(); });

    std::printf("1,000 panes vs 1,000 QLabels, %d rounds (microseconds per repaint)\n", rounds);
    std::printf("all: panes %10.1f  labels %10.1f  ratio %6.2f\n", paneAll, labelAll, paneAll / labelAll);
    std::printf("one: panes %10.1f  labels %10.1f  ratio %6.2f\n", paneOne, labelOne, paneOne / labelOne);

    setup.reset();
    return 0;
}
