#pragma once

#include <cstdint>

#include "framework/printing/c_document.h"
#include "framework/printing/printed_document.h"

namespace pelrano {

class PlacedImagePane;
class CNamedPrinter;
class Preferences;
class PrintPane;
class PrinterList;
class PrinterManager;
class QueueDocument;

// The base of the print controllers: one long-lived document per kind of document, picked by
// the print dispatcher for each queued document, which calls setupPrintOptions and then print.
//
// It is a framework document whose printer object is always a CNamedPrinter, and it gives the
// job engine the document's printing (the main pane's page grid and pages). It reads the job
// options of a document (printer, copies, page range, duplex, tray, margins) by the English
// names of their options, and picks the job's destination (printer, fax or preview).
//
// Owned by the print dispatcher, not by the application: it leaves the application's list of
// directors when made, and closes only when the application quits. Main thread.
class PreviewCoreController : public CDocument, public PrintedDocument {
public:
    // The controller and its named printer read (and the printer sets) `preferences`, which
    // must outlive the controller. Without `preparePrinting` the controller draws nothing
    // itself (it hands documents to other applications); it gets its named printer either way.
    explicit PreviewCoreController(Preferences& preferences, bool preparePrinting = false);
    PreviewCoreController(const PreviewCoreController&) = delete;
    PreviewCoreController& operator=(const PreviewCoreController&) = delete;
    ~PreviewCoreController() override;

    // The job's margins in millimetres (left, top, right, bottom): the "Margins" option's four
    // comma-separated numbers; zeros when the option has another number of fields; the
    // settings' default margins when it is absent.
    virtual void getMargins(double margins[4], QueueDocument& document);
    // Chooses the destination (a fax to the "Fax Number" option; the preview when the settings
    // or the document's printer ask for it, never in service mode; preview wins) and runs the
    // job through the named printer. Failures are raised as AppException.
    virtual void runPrintJob(QueueDocument& document);
    // Whether runPrintJob sends the document to its printer (neither a fax nor the preview).
    bool printsOnPrinter(const QueueDocument& document) const;
    // Hands the document's job options (printer, copies, page range, duplex, tray, user, job
    // name) to the named printer. Raises nothing of its own.
    virtual void setupPrintOptions(QueueDocument& document);
    // Prints the document and reports the outcome to the manager's queue step (finished or failed),
    // now or later.
    virtual void print(PrinterManager& printerManager, QueueDocument& document) = 0;
    // The printer list whose printers say which one is the preview printer (runPrintJob); the
    // dispatcher hands it for each print and takes it back after. Null: no printer is the
    // preview printer. Borrowed for the print.
    void setPrinterList(const PrinterList* printers) { m_printers = printers; }

    // Only when quitting; the dispatcher then deletes the controller.
    bool Close(bool quitting) override;
    void BuildWindow() override {}

    CNamedPrinter& namedPrinter() const;
    // The document's chosen text of the option named by the English text of the key; empty
    // when absent.
    static UString printOption(const QueueDocument& document, const char* key);

    // PrintedDocument: the document's own printing hooks.
    using CDocument::PreparePrinting;
    void PreparePrinting(CPrinter& printer) override;
    void BeginPrinting(std::int16_t first, std::int16_t last) override;
    void PrintPage(std::int16_t page) override;
    void AfterPrinting() override;
    ViewWindow* printWindow() override;
    UString windowTitle() override;

protected:
    Preferences& preferences() const { return m_preferences; }

    // The printing window of a controller that draws pictures: a print pane as the main pane
    // with an image pane filling its page area (drawn on the device's own dots), moved out of
    // sight but shown, since only views shown on screen draw, also into the print context.
    // Returns the print pane; the window owns both panes.
    PrintPane* buildImageWindow(PlacedImagePane*& imagePane);

private:
    bool wantsPreview(const QueueDocument& document) const;

    Preferences& m_preferences;
    const PrinterList* m_printers = nullptr;
};

// The page range of the "Print from page" and "Print to page" texts: 0 and 0 when both are
// empty; otherwise their leading numbers, a first page below 1 raised to 1, a last page of 0
// or less made 32767, and a last page below the first raised to it.
void pageRangeOf(const UString& fromText, const UString& toText, std::int32_t& first, std::int32_t& last);

// The margins of a "Margins" text (exactly four comma-separated numbers, read in single
// precision), or zeros.
void marginsOf(const UString& text, double margins[4]);

} // namespace pelrano
