#pragma once

#include <cstdint>
#include <vector>

#include "printing/print_controller.h"

namespace pelrano {

class AppException;
class ContactInfo;
class PrintPane;

// The base of the contact print controllers (cards, lists and template lists). One job prints a whole batch:
// the given document and every other document of its batch, on any printer, whose format is
// "CONT" and which waits queued (held, manual, failed and awaiting-authorisation documents
// and other formats are left alone). The job's area is the print record's page less the
// settings' default margins. When the job succeeds every gathered document is finished; when
// anything fails every gathered document goes to the error state with that failure and none
// is finished, so the batch can be printed again. Nothing is raised. Main thread.
class PreviewContact : public PreviewCoreController {
public:
    explicit PreviewContact(Preferences& preferences);
    ~PreviewContact() override;

    // Gathers the batch (gatherBatch), lays the print pane out with the default margins, calls
    // layoutDocument with the usable width and height, runs the job and finishes the batch, or
    // fails it.
    void print(PrinterManager& printerManager, QueueDocument& document) override;
    // What the job lays out before it runs: here parseContact. Returns the content's height.
    virtual std::int32_t layoutDocument(QueueDocument& document, std::int32_t width, std::int32_t height);
    // The document's body as contact XML (kErrUnexpected "ERR_UNEXPECTED" without a contact),
    // laid out by layoutContact; the contact lives only during the call.
    virtual std::int32_t parseContact(QueueDocument& document, std::int32_t width, std::int32_t height);
    // Lays out one contact (which it may change) into the content; returns its height.
    virtual std::int32_t layoutContact(ContactInfo& contact, std::int32_t width, std::int32_t height) = 0;

    PrintPane* printPane() const { return m_printPane; }
    // The documents of the current job, in page order.
    const std::vector<QueueDocument*>& batchDocuments() const { return m_batch; }

protected:
    // The gathered documents in the job's order: here the given document, then the others in
    // queue order; cards sort them by pnx.
    virtual void orderBatch() {}
    // A window titled "Pelrano Contact" with a print pane as its main pane, moved out of sight.
    void buildContactWindow();
    // The body of a gathered document other than the one the queue step loaded.
    void loadBatchDocument(QueueDocument& document);
    PrinterManager* printerManager() const { return m_manager; }
    std::vector<QueueDocument*>& batch() { return m_batch; }

private:
    void gatherBatch(PrinterManager& printerManager, QueueDocument& document);
    void finishBatch(PrinterManager& printerManager);
    void failBatch(PrinterManager& printerManager, const AppException& error);

    PrintPane* m_printPane = nullptr;
    PrinterManager* m_manager = nullptr;
    QueueDocument* m_loaded = nullptr;
    std::vector<QueueDocument*> m_batch;
};

} // namespace pelrano
