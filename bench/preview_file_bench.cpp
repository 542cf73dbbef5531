// A preview job of many pages of text, as a long contact's: the longest the program's loop waits
// between two pages (the contact printers serve it before each page) or after the last one
// until the job ends, the job's time, the process's peak memory and the most the job's files
// took on disk at once. Prints its figures:
// build/default/bench/preview_file_bench [pages] (386 by default).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "core/system/logger.h"
#include "framework/drawing/drawing_context.h"
#include "framework/drawing/drawing_state.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/printing/print_system.h"
#include "framework/printing/printed_document.h"

namespace pelrano::bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The process's peak resident memory in MiB (VmHWM).
double peakMiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

class QuietLogger : public Logger {
public:
    void log(const UString&) override {}
};

// A Letter page at 72 units an inch on a 96 dpi screen (816 x 1056 pixels a page); temporary
// files in the bench's own folder; the preview "opened" is measured and removed.
class BenchSystem : public PrintSystem {
public:
    explicit BenchSystem(const QString& folder) : m_folder(folder) {}
    void getPrinterDefaults(PrintRecord& record, bool, const UString*, const UString*) override
    {
        record.horizontalResolution = 72;
        record.verticalResolution = 72;
        record.pageRect = {0, 0, 792, 612};
        record.paperRect = {0, 0, 792, 612};
        record.numCopies = 1;
    }
    bool jobDialog(PrintRecord&, const UString*, const UString*, bool) override { return true; }
    bool styleDialog(PrintRecord&) override { return true; }
    std::int32_t lastDialogError() override { return 0; }
    std::unique_ptr<PrintDevice> takeDevice(PrintRecord&) override { return nullptr; }
    std::int32_t screenDpiX() override { return 96; }
    std::int32_t screenDpiY() override { return 96; }
    void makeTempFilePath(UString& out, const UString& name) override
    {
        out = UString(QStringLiteral("%1/%2-%3")
                          .arg(m_folder)
                          .arg(++m_counter)
                          .arg(QString::fromStdU16String(name.text()))
                          .toUtf8()
                          .constData());
    }
    std::int32_t openPreview(const UString& path) override
    {
        const QString file = QString::fromStdU16String(path.text());
        previewBytes = QFile(file).size();
        QFile::remove(file);
        return 42;
    }
    UString jobOwner(const UString*, std::int32_t) override { return UString(); }
    bool faxConnect(std::intptr_t&) override { return false; }
    bool faxSend(std::intptr_t, const UString&, const UString&, const UString&) override { return false; }
    void faxClose(std::intptr_t) override {}
    Logger& logger() override { return m_logger; }

    qint64 previewBytes = 0;

private:
    QString m_folder;
    int m_counter = 0;
    QuietLogger m_logger;
};

// Pages of 50 lines of text each; the time between two pages is the loop's pause.
class TextPages : public PrintedDocument {
public:
    TextPages(std::int16_t pages, const QString& folder) : m_pages(pages), m_folder(folder) {}
    void PreparePrinting(CPrinter& printer) override { printer.ComputePages(m_pages, 1); }
    void BeginPrinting(std::int16_t, std::int16_t) override {}
    bool HasPage(std::int16_t) override
    {
        served();
        return true;
    }
    void PrintPage(std::int16_t page) override
    {
        DrawingContext* context = drawingState().printContext;
        if (context == nullptr)
            return;
        QPainter& painter = context->painter();
        for (int line = 0; line < 50; ++line)
            painter.drawText(40, 40 + line * 20,
                             QStringLiteral("Page %1, line %2: the quick brown fox jumps over the lazy dog, "
                                            "a note of a contact as long as a book.")
                                 .arg(page)
                                 .arg(line));
    }
    void AfterPrinting() override {}
    ViewWindow* printWindow() override { return nullptr; }
    UString windowTitle() override { return UString("Contact"); }

    void served()
    {
        const Clock::time_point now = Clock::now();
        if (m_served != Clock::time_point{})
            worstPause = std::max(worstPause, std::chrono::duration<double>(now - m_served).count());
        m_served = now;
        qint64 bytes = 0;
        for (const QFileInfo& file : QDir(m_folder).entryInfoList(QDir::Files))
            bytes += file.size();
        mostOnDisk = std::max(mostOnDisk, bytes);
    }

    double worstPause = 0;
    qint64 mostOnDisk = 0;

private:
    std::int16_t m_pages;
    QString m_folder;
    Clock::time_point m_served{};
};

int run(int argc, char** argv)
{
    const auto pages = static_cast<std::int16_t>(argc > 1 ? std::atoi(argv[1]) : 386);
    QTemporaryDir folder;
    BenchSystem system(folder.path());
    TextPages document(pages, folder.path());
    CPrinter printer(&document, nullptr, &system);
    const double before = peakMiB();
    const Clock::time_point start = Clock::now();
    printer.SetPreviewDestination();
    printer.PrintJob(1, pages);
    // The job's end serves the loop again.
    document.served();
    const double seconds = secondsSince(start);
    std::printf("preview of %d pages: %.2f s, the loop's worst pause %.3f s, file %.1f MB, peak memory "
                "%.0f MiB (%.0f MiB before the job), files on disk at most %.1f MB\n",
                pages, seconds, document.worstPause, static_cast<double>(system.previewBytes) / 1e6,
                peakMiB(), before, static_cast<double>(document.mostOnDisk) / 1e6);
    return 0;
}

} // namespace
} // namespace pelrano::bench

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return pelrano::bench::run(argc, argv);
}
