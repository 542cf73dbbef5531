#pragma once

namespace pelrano {

class PrinterManager;
class QueueDocument;

// The base of the print controllers: one long-lived object per kind of document, picked by the
// print dispatcher for each queued document, which calls setupPrintOptions and then print.
class PreviewCoreController {
public:
    PreviewCoreController() = default;
    PreviewCoreController(const PreviewCoreController&) = delete;
    PreviewCoreController& operator=(const PreviewCoreController&) = delete;
    virtual ~PreviewCoreController() = default;

    // Hands the document's job options (printer, copies, page range, duplex, tray, user, job
    // name) to the controller's printer object.
    virtual void setupPrintOptions(QueueDocument& document) = 0;
    // Prints the document and reports the outcome to the printer manager (finished or failed),
    // now or later.
    virtual void print(PrinterManager& printerManager, QueueDocument& document) = 0;
};

} // namespace pelrano
