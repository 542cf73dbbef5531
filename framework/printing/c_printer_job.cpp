// The print command and the job engine of CPrinter, the fax sender and the job owner.
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <string>

#include "core/errors/c_exception.h"
#include "core/system/file_utils.h"
#include "core/system/log_text.h"
#include "core/system/logger.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "framework/drawing/c_bitmap.h"
#include "framework/drawing/drawing_state.h"
#include "framework/loop/framework_hooks.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/printing/print_system.h"
#include "framework/printing/printed_document.h"
#include "framework/printing/tiff_page_writer.h"
#include "framework/views/c_view.h"
#include "framework/windows/display_scale.h"

namespace pelrano {

namespace {

// Pixel size of the page bitmap for a fax. The width is a multiple of 4 already, so the rounding
// in runPages leaves it as it is.
constexpr std::int16_t kFaxWidth = 1728;
constexpr std::int16_t kFaxHeight = 2200;
constexpr float kFaxDpiX = 204.0f;
constexpr float kFaxDpiY = 196.0f;
// Stands for "to the end" as a last page; PrintPagesInRange cuts it down to the real page count.
constexpr std::int16_t kWholeDocument = 9999;
constexpr std::int32_t kMaxJobNameLength = 255;
constexpr std::int32_t kPageCountFailure = 128;
constexpr std::int32_t kShellSuccessAbove = 32;

// Borrowed: setPrintSystem replaces the pointer without deleting the system it pointed to.
PrintSystem* g_printSystem = nullptr;

// Off the thread that started the program, and always in service mode, views draw into the
// current drawing context instead of preparing a window.
bool offMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return isServiceMode() || app == nullptr || QThread::currentThread() != app->thread();
}

// The first three characters of a name longer than four, then "***"; escaped for the log.
UString maskedUserName(const UString& name)
{
    UString masked;
    // A name of four characters or fewer shows nothing but the stars, since three letters would
    // give nearly all of it away: "anna" becomes "***", "peter" becomes "pet***".
    if (name.length() > 4)
        name.substring(masked, 0, 3);
    masked = escapeForLog(masked);
    masked += "***";
    return masked;
}

} // namespace

const char* destinationName(PrintDestination destination)
{
    switch (destination) {
    case PrintDestination::fax:
        return "Fax";
    case PrintDestination::preview:
        return "Preview";
    case PrintDestination::print:
        break;
    }
    return "Print";
}

PrintSystem* printSystem()
{
    return g_printSystem;
}

void setPrintSystem(PrintSystem* system)
{
    g_printSystem = system;
}

std::int16_t PrintedDocument::CountPages(CPrinter& printer)
{
    // A grid that already has breaks is counted as it stands; only an empty one is laid out here.
    // ShowPrintDialog relies on this when it clears the grid before the job.
    if (!printer.HasPageBreaks())
        PreparePrinting(printer);
    std::int16_t rows = 0;
    std::int16_t columns = 0;
    printer.GetPageGrid(rows, columns);
    // Held in 32 bits so that the limit is tested before the count is narrowed to 16.
    const std::int32_t pages = rows * columns;
    if (pages > kMaxPrintPages)
        throwFailureCode(kPageCountFailure);
    return static_cast<std::int16_t>(pages);
}

void PrintedDocument::PrintPagesInRange(CPrinter& printer, std::int16_t& first, std::int16_t& last)
{
    // Both ends are references, so the caller goes on with the ordered and shortened range. Only
    // the last page is cut: 9 to 2 in a document of 5 pages becomes 2 to 5.
    if (first > last)
        std::swap(first, last);
    const std::int16_t pages = CountPages(printer);
    if (last >= pages)
        last = pages;
    BeginPrinting(first, last);
}

// What one job holds: the page bitmap, the device, the writer of the fax or preview file and
// the file's path, and the context to give back.
struct CPrinter::Job {
    // True for fax and preview, whose pages are drawn into the bitmap; false when they go to the
    // device.
    bool render = false;
    bool offMain = false;
    ViewWindow* window = nullptr;
    DrawingContext* savedContext = nullptr;
    std::unique_ptr<CBitMap> bitmap;
    std::unique_ptr<PrintDevice> device;
    std::unique_ptr<TiffPageWriter> writer;
    // Empty until handPage makes the file for the first page, which is how dropOutput knows
    // whether there is a file to remove.
    UString output;

    // The job failed: its file, whole or not, is of no use.
    void dropOutput()
    {
        // The writer goes first, so that it is finished with the file by the time the file is
        // removed.
        writer.reset();
        if (!output.isEmpty())
            removeFile(output);
    }
};

void CPrinter::ShowPrintDialog()
{
    std::int16_t lastPage = kWholeDocument;
    PrintRecord* record = printRecordOf(GetPrintRecord());
    {
        // This scope ends before PrintJob is called, so the dialog's printing session is closed
        // when the job begins.
        ClosePrintingOnExit close{*this};
        if (OpenPrinting(true) && record != nullptr) {
            PrintSystem& sys = system();
            if (CanShowDialogs()) {
                // The dialog needs a page range, and the grid is what supplies it: 3 rows by 2
                // columns offer pages 1 to 6.
                if (!HasPageBreaks() && m_document != nullptr)
                    m_document->PreparePrinting(*this);
                std::int16_t rows = 0;
                std::int16_t columns = 0;
                GetPageGrid(rows, columns);
                lastPage = static_cast<std::int16_t>(rows * columns);
                record->firstPage = 1;
                record->lastPage = lastPage;
                if (record->numCopies < 1)
                    record->numCopies = 1;
                m_jobReady = sys.jobDialog(*record, GetPrinterName(), GetPaperBinName(), true);
                failIfError(sys.lastDialogError());
            } else {
                try {
                    m_jobReady = sys.jobDialog(*record, GetPrinterName(), GetPaperBinName(), false);
                } catch (const CException& e) {
                    // A preview is drawn into a bitmap, so it can do without the device that the
                    // silent dialog failed to supply; any other destination passes the error on.
                    // The ready flag is set by hand because the throwing call never assigned it.
                    if (m_destination != PrintDestination::preview)
                        throw;
                    UString line("Error in PrJobDialog for preview: ");
                    line += e.code;
                    line += e.messageNumber;
                    sys.logger().log(line);
                    m_jobReady = true;
                }
            }
            // Fills in a range that was left unset. After the silent form the last page is then
            // kWholeDocument, after the job dialog the grid's own count.
            if (record->firstPage <= 0)
                record->firstPage = 1;
            if (record->lastPage <= 0)
                record->lastPage = lastPage;
        }
    }
    if (m_jobReady && record != nullptr) {
        // The grid was laid out from the record as it was before the dialog. Emptying it makes
        // CountPages lay it out again from the record as the dialog left it, for instance with
        // another page size.
        ClearPageBreaks();
        PrintJob(record->firstPage, record->lastPage);
    }
}

void CPrinter::PrintJob(std::int16_t first, std::int16_t last)
{
    PrintRecord* record = printRecordOf(GetPrintRecord());
    if (first < 1)
        first = 1;
    if (last < 1)
        last = kWholeDocument;
    PrintSystem& sys = system();
    sys.logger().log(UString("Destination: ") += destinationName(m_destination));
    Job job;
    job.render = m_destination != PrintDestination::print;
    job.offMain = offMainThread();
    job.window = m_document != nullptr ? m_document->printWindow() : nullptr;
    // On the main thread this releases a window's context; what is left to restore after the
    // job is a context that stays valid (none there, the worker's own elsewhere).
    resetPreparedView();
    job.savedContext = drawingState().context;
    // Drawing and delivery are guarded apart because they leave different things to undo. An error
    // while drawing can leave an open document, a device, a print target and a scale behind; once
    // runPages has returned normally, those are already released.
    try {
        runPages(job, first, last);
    } catch (const CException& e) {
        logCoreLine("Printing error:" + std::to_string(e.code));
        drawingState().scale = {};
        if (m_document != nullptr)
            m_document->AfterPrinting();
        // The current context may belong to the job's bitmap or device, both of which are
        // destroyed below, so drawing state must let go of it.
        if (job.offMain)
            drawingState().context = job.savedContext;
        else
            resetPreparedView();
        job.bitmap.reset();
        // A failed document is dropped unsent rather than ended: ending it would spool the
        // pages drawn so far as a job.
        if (job.device != nullptr)
            job.device->AbortDoc();
        // Cleared before the device is destroyed, or SendJobAsUser could later call into a device
        // that is gone.
        m_openDevice = nullptr;
        job.device.reset();
        // Covers an error raised before runPages had taken the device: whatever the record still
        // holds is taken out and dropped, so that the next job does not find it.
        if (record != nullptr)
            sys.takeDevice(*record).reset();
        setPrintTarget(nullptr, nullptr);
        job.dropOutput();
        m_destination = PrintDestination::print;
        throw;
    }
    try {
        convertPages(job);
    } catch (const CException&) {
        m_destination = PrintDestination::print;
        job.bitmap.reset();
        if (job.offMain)
            drawingState().context = job.savedContext;
        throw;
    }
    job.bitmap.reset();
    if (job.offMain)
        drawingState().context = job.savedContext;
    m_destination = PrintDestination::print;
}

// Takes the device out of the record, sets up the bitmap and the scale, lets the document settle
// the page range, and then draws page by page: between StartPage and EndPage on a device, or into
// the one bitmap that handPage passes on. An error leaves at once and PrintJob cleans up. On a
// normal return the device is released, but the bitmap and the writer stay in the job for
// convertPages.
void CPrinter::runPages(Job& job, std::int16_t first, std::int16_t last)
{
    PrintSystem& sys = system();
    PrintRecord* record = printRecordOf(GetPrintRecord());
    DrawingState& state = drawingState();
    if (record != nullptr)
        job.device = sys.takeDevice(*record);
    DrawingContext* context = nullptr;
    if (job.render) {
        Rect paper;
        Rect page;
        std::int16_t resolutionH = 0;
        std::int16_t resolutionV = 0;
        GetPageGeometry(paper, page, resolutionH, resolutionV);
        const double w = page.right - page.left;
        const double h = page.bottom - page.top;
        const double x = sys.screenDpiX();
        const double y = sys.screenDpiY();
        std::int32_t width = kFaxWidth;
        std::int32_t height = kFaxHeight;
        if (m_destination == PrintDestination::preview) {
            // The page size in record units is divided by the resolution and multiplied by the
            // screen's dots per inch: 2550 units at a resolution of 300 on a 96 dpi screen give
            // 816 pixels. A resolution of 0 gives size 0, which the range test below turns into a
            // failure.
            width = resolutionH > 0 ? truncateToInt32(x / resolutionH * w) : 0;
            height = resolutionV > 0 ? truncateToInt32(y / resolutionV * h) : 0;
        } else {
            // The smaller ratio is taken so that the page fits both ways. A page of 2400 by 3000
            // units gives 0.72 across and about 0.73 down, so 0.72 serves for both axes.
            const auto scale = static_cast<float>(minDouble(kFaxWidth / w, kFaxHeight / h));
            state.scale = {scale, scale};
            auto edge = [](double v) { return static_cast<std::int16_t>(truncateToInt32(v)); };
            // The record's rectangles are resized to the fax bitmap, taken at screen resolution:
            // 300 * 1728 / 96 makes a sheet 5400 units wide. This has to precede
            // PrintPagesInRange, because a grid made by ComputePages takes its tile size from
            // pageRect. The scale above still rests on w and h, which were read before the change.
            record->paperRect.right = edge(resolutionH * double{kFaxWidth} / x + record->paperRect.left);
            record->paperRect.bottom = edge(resolutionV * double{kFaxHeight} / y + record->paperRect.top);
            record->pageRect.right = edge(resolutionH * double{kFaxWidth} / x + record->pageRect.left - x);
            record->pageRect.bottom = edge(resolutionV * double{kFaxHeight} / y + record->pageRect.top - y);
        }
        // Rounds up to a multiple of 4, so that a row of 24-bit pixels fills whole 4-byte units:
        // 813 becomes 816, and 816 stays.
        width = (width + 3) / 4 * 4;
        // The bitmap takes 16-bit sizes, so anything outside that range is refused here before the
        // casts could cut it to a wrong size.
        if (width < 1 || width > INT16_MAX || height < 1 || height > INT16_MAX)
            throwFailureCode(kOutOfMemory);
        job.bitmap = std::make_unique<CBitMap>(static_cast<std::int16_t>(width),
                                               static_cast<std::int16_t>(height), 24, 1, 0.0f, 0.0f);
        context = job.bitmap->memoryContext();
        setPrintTarget(context, job.window);
        // Scale is pixels per record unit, 96 / 300 = 0.32 in the example above, so drawing in
        // record units fills the bitmap.
        if (m_destination == PrintDestination::preview && resolutionH > 0 && resolutionV > 0)
            state.scale = {static_cast<float>(x / resolutionH), static_cast<float>(y / resolutionV)};
    } else if (job.device != nullptr && record->horizontalResolution > 0 && record->verticalResolution > 0) {
        const DeviceCaps caps = job.device->caps();
        // The same rule for a real device: a 600 dpi printer with a record resolution of 300 draws
        // at scale 2.
        state.scale = {
            static_cast<float>(static_cast<double>(caps.logPixelsX) / record->horizontalResolution),
            static_cast<float>(static_cast<double>(caps.logPixelsY) / record->verticalResolution)};
    }
    // Only the bitmap has a context at this point. A device's context is fetched after StartPage,
    // and the page loop makes it current there.
    if (job.offMain && context != nullptr) {
        state.context = context;
        initDrawingDC(*context);
    }
    bool printed = false;
    if (m_document != nullptr) {
        m_document->PrintPagesInRange(*this, first, last);
        if (!HasPageBreaks())
            m_document->PreparePrinting(*this);
        // Without a grid, or without anything to draw on, no document is started and the job ends
        // quietly; AfterPrinting and the clean-up below still run.
        printed = HasPageBreaks() && (context != nullptr || job.device != nullptr);
    }
    if (printed) {
        // The job holds just the chosen pages, so the record counts them from 1: pages 3 to 5
        // become 1 to 3.
        record->firstPage = 1;
        record->lastPage = static_cast<std::int16_t>(last - first + 1);
        // A name set beforehand wins. Off the main thread the window is not asked for its title
        // and a fixed name is used.
        if (m_jobName.isEmpty()) {
            if (job.offMain) {
                m_jobName = UString("Document");
            } else {
                const UString title = m_document->windowTitle();
                title.substring(m_jobName, 0, std::min<std::int64_t>(title.length(), kMaxJobNameLength));
            }
        }
        std::int32_t jobId = 0;
        if (!job.render) {
            errno = 0;
            jobId = job.device->StartDoc(m_jobName);
            if (jobId <= 0)
                failWithLastError(nullptr);
            // Set before the owner is recorded: SendJobAsUser gives the name to the open device
            // when there is one, and otherwise only reads the owner back from the spooler.
            m_openDevice = job.device.get();
            if (!m_jobOwner.isEmpty())
                SendJobAsUser(jobId, m_jobOwner);
        }
        // HasPage can end the job before the last page is reached. The test for page > 0 stops a
        // counter that has wrapped past 32767, which would otherwise stay below the last page for
        // ever.
        for (std::int16_t page = first; page <= last && page > 0 && m_document->HasPage(page); ++page) {
            if (!job.render) {
                errno = 0;
                if (!job.device->StartPage())
                    failWithLastError(nullptr);
                // Asked for anew on each page and made the print target before PrintPage, so that
                // drawing goes to the page just started.
                context = job.device->drawingContext();
                setPrintTarget(context, job.window);
                if (job.offMain && context != nullptr) {
                    state.context = context;
                    initDrawingDC(*context);
                }
            }
            m_document->PrintPage(page);
            if (!job.render) {
                errno = 0;
                if (!job.device->EndPage())
                    failWithLastError(nullptr);
                continue;
            }
            // A page the writer refuses ends the loop without an error here; convertPages then
            // judges the file by the result of finish.
            if (!handPage(job))
                break;
        }
        if (job.offMain)
            logCoreLine("Finishing print job. If this is the last line, then the printer driver tried to "
                        "open a dialog.");
        if (!job.render) {
            // Ending the document ends its drawing context: nothing may point at it then.
            setPrintTarget(nullptr, nullptr);
            if (job.offMain)
                state.context = job.savedContext;
            else
                resetPreparedView();
            const std::int32_t spooled = job.device->EndDoc();
            // Cleared before the owner is handled again, so that this second SendJobAsUser call
            // takes the read-back path with the job number that EndDoc returned.
            m_openDevice = nullptr;
            if (!m_jobOwner.isEmpty())
                SendJobAsUser(spooled, m_jobOwner);
        }
        if (job.offMain)
            logCoreLine("Finished print job.");
        ClosePrinting();
    }
    if (m_document != nullptr)
        m_document->AfterPrinting();
    // Reached by jobs that drew nothing as well. For fax and preview off the main thread the
    // bitmap's context is still current here; PrintJob puts the saved one back after convertPages.
    state.scale = {};
    resetPreparedView();
    job.device.reset();
    setPrintTarget(nullptr, nullptr);
}

bool CPrinter::handPage(Job& job)
{
    // Made only when a page is there, so a job without pages creates no file and convertPages has
    // nothing to do.
    if (job.writer == nullptr) {
        system().makeTempFilePath(job.output, UString("print.tif"));
        job.writer = std::make_unique<TiffPageWriter>(job.output, m_destination == PrintDestination::fax);
    }
    const bool taken = job.writer->add([this, &job] {
        // A preview page is copied because the bitmap is erased for the next page. A fax page is
        // converted into a 1-bit bitmap of its own, which that erasing does not touch.
        if (m_destination != PrintDestination::fax)
            return job.bitmap->image().copy();
        CBitMap fax(job.bitmap->width(), job.bitmap->height(), 1, 1, kFaxDpiX, kFaxDpiY);
        fax.ConvertFrom24Bit(*job.bitmap);
        return fax.image();
    });
    // All pages share this bitmap; without the erasing, each would be drawn over the one before.
    job.bitmap->EraseToWhite();
    return taken;
}

void CPrinter::convertPages(Job& job)
{
    if (!job.render || job.writer == nullptr)
        return;
    PrintSystem& sys = system();
    const int result = job.writer->finish();
    // The writer is released before the file is opened or faxed; its result was kept, so the
    // checks below no longer need it.
    job.writer.reset();
    UString line("Preview creation result:");
    line += static_cast<std::int32_t>(result);
    sys.logger().log(line);
    if (result != 0) {
        UString files("Conversion files:\r\nDest:");
        files += job.output;
        sys.logger().log(files);
        job.dropOutput();
        throwAppException(AppException(127, "Error building preview document"));
    }
    if (m_destination == PrintDestination::preview) {
        // Results up to kShellSuccessAbove count as failures and become the error's code. The
        // preview file is left in place, since the program that shows it has to read it after this
        // call.
        const std::int32_t opened = sys.openPreview(job.output);
        if (opened <= kShellSuccessAbove)
            throwAppException(AppException(opened, "Error opening preview file"));
        return;
    }
    // A fax file has served its purpose once SendFax is over, so it is removed after a success and
    // after an error alike.
    try {
        SendFax(job.output);
    } catch (const CException&) {
        removeFile(job.output);
        throw;
    }
    removeFile(job.output);
}

void CPrinter::SendFax(const UString& file)
{
    PrintSystem& sys = system();
    if (m_faxRecipient.isEmpty())
        m_faxRecipient = UString("Recipient");
    UString line("Sending fax to recipient=\"");
    line += escapeForLog(m_faxRecipient);
    line += "\" fax=\"";
    line += escapeForLog(m_faxNumber);
    line += "\"";
    logCoreLine(line);
    std::intptr_t handle = 0;
    // Cleared before the call, and again before sending, so that the error raised on failure does
    // not carry a code left by something earlier.
    errno = 0;
    if (!sys.faxConnect(handle))
        throwAppException(AppException(errno, "Error opening fax server"));
    // Made only once the connection stands, so the handle is closed exactly once, whether sending
    // succeeds or raises.
    struct Close {
        PrintSystem& sys;
        std::intptr_t handle;
        ~Close() { sys.faxClose(handle); }
    } close{sys, handle};
    errno = 0;
    if (!sys.faxSend(handle, file, m_faxNumber, m_faxRecipient))
        throwAppException(AppException(errno, "Error sending fax"));
}

void CPrinter::SendJobAsUser(std::int32_t jobId, const UString& user)
{
    // EndDoc's result is passed in unchecked, so a job number of 0 has to be harmless here.
    if (jobId == 0 || user.isEmpty())
        return;
    PrintSystem& sys = system();
    sys.logger().log(UString("Send job as user: ") += maskedUserName(user));
    if (m_openDevice != nullptr) {
        m_openDevice->SetJobOwner(user);
        return;
    }
    UString owner;
    try {
        // The document has been sent by now, so an error from the spooler is logged and goes no
        // further; raising it would make PrintJob treat a printed job as failed.
        owner = sys.jobOwner(GetPrinterName(), jobId);
    } catch (const CException& e) {
        sys.logger().log(UString("Job owner not read back: ") += AppException(e).message);
        return;
    }
    if (!owner.isEmpty() && owner != user)
        sys.logger().log(UString("Job owner read back: ") += maskedUserName(owner));
}

} // namespace pelrano
