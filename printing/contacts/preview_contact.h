#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/threads/life_token.h"
#include "printing/print_controller.h"
#include "printing/text/page_events.h"

namespace pelrano {

class AppException;
class ContactInfo;
class CooperativeWait;
class LayoutWorker;
class PrintPane;
class QueueStep;
class TextMeasure;
class UString;
class WrappingTextField;

// The base of the contact print controllers (cards, lists and template lists). One job prints a whole batch:
// the given document and every other document of its batch, on any printer, whose format is
// "CONT" and which waits queued (held, manual, failed and awaiting-authorisation documents
// and other formats are left alone). The job's area is the print record's page less the
// settings' default margins. When the job succeeds every gathered document is finished; when
// anything fails every gathered document goes to the error state with that failure and none
// is finished, so the batch can be printed again. Nothing is raised.
//
// The values are wrapped on a worker while the program's events are served, and the events are
// served between pages too (at most every kServeSeconds), so apps are answered while a long
// contact prints. A quit meanwhile stops the print (kErrAborted: the batch stays queued); a
// document removed meanwhile is not touched again, and one given up by the queue's job time
// limit ends the job unprinted (the rest of the batch fails with it). Main thread.
class PreviewContact : public PreviewCoreController {
public:
    static constexpr double kServeSeconds = PageEvents::kServeSeconds;
    // Texts up to this many characters are laid out at once on the calling thread: measuring
    // them takes well under a millisecond, and a batch of ordinary contacts needs no thread.
    static constexpr std::size_t kInlineUnits = 2048;
    // Bodies up to this many bytes are read at once on the calling thread.
    static constexpr std::int64_t kInlineBodyBytes = 64 * 1024;

    // `wait` serves the events while values wrap and between pages (null: the program's own
    // loop); borrowed, it must outlive the controller.
    explicit PreviewContact(Preferences& preferences, CooperativeWait* wait = nullptr);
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

    // Serves the events between pages; false past the last page.
    bool HasPage(std::int16_t page) override;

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
    // Wraps the text into the field (its font, at the size), up to `heightLimit` (0: no limit);
    // a long text's lines are broken on the job's layout worker while the events are served.
    // Returns the wrapped height (lines times the line height, given in `lineHeight` when
    // asked). Raises kErrAborted after a quit or when the document went meanwhile.
    std::int32_t wrapValue(WrappingTextField& field, const UString& text, std::int32_t width,
                           std::int32_t textSize, std::int32_t* lineHeight = nullptr,
                           std::int32_t heightLimit = 0, bool* reachedEnd = nullptr);
    // The pages a job holds (kMaxPrintPages) of this height bound the layout from now on (0: no
    // bound), until the job ends.
    void setPageLimit(std::int32_t pageHeight);
    // The height left above the bound from `top` (0 without a bound); raises kErrTooManyPages
    // when none is left.
    std::int32_t pageLimitRoom(std::int32_t top) const;
    // Raises kErrTooManyPages when `bottom` lies past the bound.
    void checkPageLimit(std::int64_t bottom) const;
    // The part of a text drawn line by line (lines end at CR, LF or CR LF) that can show in an
    // area `width` wide and `height` high, measured with `measure` (on the layout worker for a
    // long text): at most the lines the height holds, each cut one character past the width.
    UString visiblePart(const UString& text, std::int32_t width, std::int32_t height,
                        const TextMeasure& measure);
    // The value's lines joined by ", " (replacedLineFeeds), on the layout worker for a long value.
    UString joinedLines(const UString& value);
    // Whether the batch's document at `index` (of batchDocuments) is still there.
    bool batchDocumentAlive(std::size_t index) const;
    // The contact of the document's body (kErrUnexpected "ERR_UNEXPECTED" without one), its
    // values cut to valueBound(): a long body is copied and read on the job's layout worker
    // while the events are served.
    std::unique_ptr<ContactInfo> readContact(QueueDocument& document);
    // The contacts of the batch's documents, in its order, each loaded and read (readContact);
    // a document removed while the events were served is passed over.
    std::vector<std::unique_ptr<ContactInfo>> readBatchContacts();
    // The most characters of a value the layout can show (0: no bound).
    virtual std::size_t valueBound() const { return 0; }
    // Runs the work on the job's layout worker while the events are served (see wrapValue).
    void runAway(const std::function<void()>& work);

private:
    void gatherBatch(PrinterManager& printerManager, QueueDocument& document);
    void finishBatch(PrinterManager& printerManager);
    void failBatch(PrinterManager& printerManager, const AppException& error);
    // Whether the document printing has gone, or is no longer the queue's document in work.
    bool documentLost() const;
    // Raises kErrAborted after a quit or when the document is lost.
    void checkStopped() const;
    // The events waiting are served when kServeSeconds have passed since they last were.
    void serveEvents();
    // The widths of runs in the measure's font, on the layout worker: raises LayoutStopped once
    // the caller has given the work up.
    std::function<std::int32_t(std::u16string_view)> stoppableWidths(const TextMeasure& measure) const;

    PageEvents m_events;
    // The job's layout worker, made by the first long text of a job and ended with the job.
    std::unique_ptr<LayoutWorker> m_worker;
    PrintPane* m_printPane = nullptr;
    PrinterManager* m_manager = nullptr;
    QueueDocument* m_loaded = nullptr;
    LifeWatch m_loadedLife;
    std::int64_t m_pageLimit = 0;
    QueueStep* m_step = nullptr;
    bool m_wasCurrent = false;
    std::vector<QueueDocument*> m_batch;
    // The lives of the batch's documents, in its order: a document gone is not touched.
    std::vector<LifeWatch> m_lives;
};

} // namespace pelrano
