#pragma once

#include <cstdint>
#include <memory>

#include "core/text/ustring.h"
#include "framework/drawing/rect.h"
#include "framework/memory/c_run_array.h"
#include "framework/memory/handle_memory.h"

namespace pelrano {

class PrintDevice;
class PrintedDocument;
class PrintSystem;
class CBitMap;

// Where a document printer's next job goes.
enum class PrintDestination : std::uint8_t { print = 0, fax = 1, preview = 2 };
// "Print", "Fax" or "Preview", as the log lines name them.
const char* destinationName(PrintDestination destination);

// The printer object of a document: the print record, the destination of the next job (a
// printer, a fax or a preview file), the fax recipient, the name and owner of the spooled job,
// and the page grid that the document's content is cut into. The content is laid out as
// columns of given widths and rows of given heights (in the print record's units, from
// (0, 0)); each page shows one tile of the grid. Pages are numbered from 1, down the first
// column first unless SetDownFirst (false) orders them across the rows.
//
// ShowPrintDialog is the print command (job dialog, then PrintJob); PrintJob draws the
// document's pages on the record's printer device, or for fax and preview into an off-screen
// page bitmap whose pages become one multi-page TIFF that is faxed or opened.
//
// The printing layer is reached through a PrintSystem (the one given, else the program-wide
// one); operations that need it raise AppException kErrUnexpected "No print system" without one.
// The document is borrowed and must outlive the printer. Thread: the thread that prints; one job
// at a time in the whole program (the job sets the framework's print target and scale).
class CPrinter {
public:
    // Owns the record handle when one is given (a handle of newPrintRecord).
    explicit CPrinter(Handle printRecord = nullptr);
    CPrinter(PrintedDocument* document, Handle printRecord, PrintSystem* system = nullptr);
    CPrinter(const CPrinter&) = delete;
    CPrinter& operator=(const CPrinter&) = delete;
    // Frees the print record's block.
    virtual ~CPrinter();

    virtual void SetPreviewDestination() { m_destination = PrintDestination::preview; }
    virtual void SetFaxDestination(const UString& number, const UString& recipient);
    // Sends the file as one fax to faxNumber and faxRecipient ("Recipient" when empty, kept).
    // Raises "Error opening fax server" / "Error sending fax" with errno, or the binding's
    // kErrUnexpected.
    virtual void SendFax(const UString& file);
    // The printer to use (null: the default one) and its tray (null: the printer's own).
    virtual const UString* GetPrinterName() { return nullptr; }
    virtual const UString* GetPaperBinName() { return nullptr; }
    virtual bool OpenPrinting(bool) { return m_printingOpen = true; }
    virtual void ClosePrinting() { m_printingOpen = false; }
    // The print record, made zero-filled on first use (the framework's out-of-memory error
    // when it cannot be) and then filled with the printer's defaults when a print system is
    // there (an error of that goes to the caller; the record stays); later calls answer it.
    virtual Handle GetPrintRecord();
    virtual Handle ValidatePrintRecord() { return GetPrintRecord(); }
    // The record's rectangles (left, top, right, bottom) and resolutions; zero without one.
    virtual void GetPageGeometry(Rect& paper, Rect& page, std::int16_t& resolutionH,
                                 std::int16_t& resolutionV);
    // The print-setup dialog; a confirmed one empties the grid, a cancelled one keeps it.
    // A failed dialog raises a framework error with its code.
    virtual bool ShowPageSetup();

    virtual void SetDownFirst(bool downFirst) { m_downFirst = downFirst; }
    // True only when the grid has at least one column and one row.
    virtual bool HasPageBreaks() const;
    virtual void ClearPageBreaks();
    // A fresh grid of rows x columns pages of the print record's page size (a count below 1
    // gives one).
    virtual void ComputePages(std::int16_t rows, std::int16_t columns);
    // The column (row) ends at the position: its width is the position less the widths before.
    virtual void SetColumnBreak(std::int16_t column, std::int32_t position);
    virtual void SetRowBreak(std::int16_t row, std::int32_t position);
    // Every column (row) gets that width (height); the count stays, and an empty grid gets one.
    virtual void SetAllColumnWidths(std::int16_t width);
    virtual void SetColumnWidth(std::int16_t column, std::int16_t width);
    virtual void SetAllRowHeights(std::int16_t height);
    virtual void SetRowHeight(std::int16_t row, std::int16_t height);
    virtual void GetPageGrid(std::int16_t& rows, std::int16_t& columns) const;
    // The page's place in the grid by the page order. Pages outside 1..rows x columns, or an
    // empty grid, give a place outside the grid.
    virtual void PageToGrid(std::int16_t page, std::int16_t& row, std::int16_t& column) const;
    // The top-left corner of the page's tile: the widths of the columns before it and the
    // heights of the rows above it.
    virtual void PageOrigin(std::int16_t page, Point& origin) const;
    // The page's tile; empty (0, 0, 0, 0) for a page outside the grid.
    virtual void PageRect(std::int16_t page, Rect& rect) const;

    // The print command: the job dialog (with dialogs: pages 1 to the grid's count), or its
    // silent form, then PrintJob over the record's range when a device was had. Errors reach
    // the caller after ClosePrinting; for a preview a failed silent dialog is logged and the
    // job runs anyway.
    virtual void ShowPrintDialog();
    // One job over pages first..last (below 1: the document's first / last). Always ends with
    // the destination back at print, scale 1 and no device in the record; a failure is logged
    // ("Printing error:" and its code) and raised again after clean-up.
    virtual void PrintJob(std::int16_t first, std::int16_t last);
    // False in service mode.
    virtual bool CanShowDialogs();
    // Records the owner on the spooler's job: before the document is sent the open device
    // takes it (the spooler sets it when the job is created). Afterwards the job is the
    // spooler's: its owner is read back for the log only. A spooler that hides other users'
    // jobs answers no owner, which is no mismatch; a visible other owner or a failed read-back
    // is logged ("Job owner read back: " and the masked name, "Job owner not read back: " and
    // the error) and never fails the job, which is printed already. Nothing for job 0 or an
    // empty name.
    virtual void SendJobAsUser(std::int32_t jobId, const UString& user);

    PrintDestination destination() const { return m_destination; }
    bool jobReady() const { return m_jobReady; }
    bool printingOpen() const { return m_printingOpen; }
    const UString& faxNumber() const { return m_faxNumber; }
    const UString& faxRecipient() const { return m_faxRecipient; }
    const UString& jobOwner() const { return m_jobOwner; }
    const UString& jobName() const { return m_jobName; }
    void setJobOwner(const UString& owner) { m_jobOwner = owner; }
    void setJobName(const UString& name) { m_jobName = name; }
    PrintedDocument* document() const { return m_document; }

protected:
    // The print system given or the program-wide one; raises kErrUnexpected "No print system"
    // without.
    PrintSystem& system();
    // Frees the print record, so that the next GetPrintRecord builds a fresh one.
    void FreePrintRecord();

private:
    // ClosePrinting when the scope ends, also by an error.
    struct ClosePrintingOnExit {
        CPrinter& printer;
        ~ClosePrintingOnExit() { printer.ClosePrinting(); }
    };
    static void fillAll(CRunArray& sizes, std::int32_t size, std::int32_t count);
    static void setSize(CRunArray& sizes, std::int16_t index, std::int16_t size);
    struct Job;
    void runPages(Job& job, std::int16_t first, std::int16_t last);
    // Hands the page drawn into the job's bitmap to the job's TIFF writer (made with the first
    // page) and erases the bitmap; false when the file cannot be written.
    bool handPage(Job& job);
    // Finishes the file and opens it (preview) or faxes it.
    void convertPages(Job& job);

    PrintedDocument* m_document = nullptr;
    PrintSystem* m_system = nullptr;
    Handle m_printRecord;
    bool m_downFirst = true;
    bool m_printingOpen = false;
    bool m_jobReady = false;
    PrintDestination m_destination = PrintDestination::print;
    UString m_faxNumber;
    UString m_faxRecipient;
    std::unique_ptr<CRunArray> m_columnWidths;
    std::unique_ptr<CRunArray> m_rowHeights;
    UString m_jobOwner;
    UString m_jobName;
    PrintDevice* m_openDevice = nullptr; // the device of the running job, while its document is open
};

} // namespace pelrano
