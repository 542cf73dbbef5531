// A multi-line edit pane of the framework next to a bare QPlainTextEdit in the same run:
// setting a 1 MB text, then appending 10,000 lines one at a time at the end. Prints the
// milliseconds of each and the ratio framework / Qt:
//   build/default/bench/text_bench [lines]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QWidget>

#include "framework/text/c_edit_text.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/c_director.h"
#include "framework/windows/c_window.h"
#include "framework/windows/window_object.h"

namespace pelrano {
namespace {

constexpr int kTextUnits = 1000000;

class BenchApplication : public CApplication {
public:
    std::unique_ptr<CDesktopLink> CreateDesktop() override { return std::make_unique<CDesktop>(); }
};

class TextDirector : public CDirector {
public:
    explicit TextDirector(CDirectorOwner* supervisor) : CDirector(supervisor)
    {
        Rect place{0, 0, 600, 400};
        SetWindow(new CWindow(&place, false, 0, false, this));
        GetWindow()->Select();
    }
};

template <typename Work> double millisecondsOf(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    return spent.count();
}

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    using namespace pelrano;
    const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qt(argc, argv);

    QWidget frame;
    frame.setGeometry(0, 0, 800, 600);
    setMainFrameWindow(&frame);
    frame.show();
    auto application = std::make_unique<BenchApplication>();
    application->IApplication();
    auto* director = new TextDirector(application.get());
    CWindow& window = *director->GetWindow();
    auto* pane = new CEditText(&window, &window, 560, 360, 10, 10, SizingMode::fixed, SizingMode::fixed, -1,
                               false, true, false);
    QPlainTextEdit bare;
    bare.setGeometry(0, 0, 560, 360);
    bare.show();
    QApplication::processEvents();

    // Leaves room for the appended lines under the pane's limit. More lines than fit under it are
    // appended in rounds: between two rounds both texts are emptied, outside the timed part.
    const int lineUnits = 12;
    const int linesPerRound = kTextUnits / lineUnits;
    const std::u16string big(static_cast<std::size_t>(std::max(0, kTextUnits - lines * lineUnits)), u'x');
    const QString bigText = QString::fromStdU16String(big);

    const double paneSet =
        millisecondsOf([&] { pane->SetText(big.data(), static_cast<std::int32_t>(big.size())); });
    const double bareSet = millisecondsOf([&] { bare.setPlainText(bigText); });

    const auto lineText = [](int i) {
        std::string text = "\nline " + std::to_string(i % 100000);
        text.resize(lineUnits, ' ');
        return QString::fromStdString(text).toStdU16String();
    };
    double paneAppend = 0;
    double bareAppend = 0;
    for (int first = 0; first < lines; first += linesPerRound) {
        const int last = std::min(lines, first + linesPerRound);
        if (first > 0) {
            pane->SetText(u"", 0);
            bare.setPlainText(QString());
        }
        paneAppend += millisecondsOf([&] {
            for (int i = first; i < last; ++i) {
                const std::int32_t end = pane->GetLength();
                pane->SetSelection(end, end, false);
                const std::u16string line = lineText(i);
                pane->InsertText(line.data(), static_cast<std::int32_t>(line.size()), false);
            }
        });
        bareAppend += millisecondsOf([&] {
            for (int i = first; i < last; ++i) {
                QTextCursor cursor(bare.document());
                cursor.movePosition(QTextCursor::End);
                cursor.insertText(QString::fromStdU16String(lineText(i)));
            }
        });
    }
    if (pane->GetLength() != bare.document()->characterCount() - 1)
        std::fprintf(stderr, "the two texts differ in length: %d and %d\n", pane->GetLength(),
                     static_cast<int>(bare.document()->characterCount() - 1));

    std::printf("edit pane vs QPlainTextEdit (milliseconds)\n");
    std::printf("set 1 MB:           pane %10.1f  bare %10.1f  ratio %6.2f\n", paneSet, bareSet,
                paneSet / bareSet);
    std::printf("append %6d lines: pane %10.1f  bare %10.1f  ratio %6.2f\n", lines, paneAppend, bareAppend,
                paneAppend / bareAppend);

    director->Close(true);
    application->DisposeResources();
    application.reset();
    setMainFrameWindow(nullptr);
    return 0;
}
