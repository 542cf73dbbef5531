/*
 * Runs one print job for a whole batch of contact documents. print gathers the batch, works out
 * the printable area, has the layout done through virtual calls, runs the job, and then finishes
 * or fails the gathered documents. Long texts and bodies go through runAway to a worker while
 * events are served, and events are served between pages too, so a document can vanish in the
 * middle of a job. m_lives and m_loadedLife tell whether a document pointer may still be followed,
 * and checkStopped turns a quit or a lost document into an exception that print catches.
 */
#include "printing/contacts/preview_contact.h"

#include <algorithm>

#include "core/bytes/data_buffer.h"
#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/time/units.h"
#include "framework/loop/owner_lock.h"
#include "framework/printing/c_printer.h"
#include "framework/printing/print_record.h"
#include "framework/printing/printed_document.h"
#include "framework/text/wrapping_text_field.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_window.h"
#include "printing/contacts/contact_info.h"
#include "printing/contacts/contact_panes.h"
#include "printing/contacts/contact_parser.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/print_pane.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "printing/text/layout_worker.h"
#include "printing/text/text_page_wrap.h"
#include "printing/text/visible_lines.h"
#include "settings/preferences.h"

namespace pelrano {

PreviewContact::PreviewContact(Preferences& preferences, CooperativeWait* wait)
    : PreviewCoreController(preferences, true), m_events(wait)
{
}

PreviewContact::~PreviewContact() = default;

void PreviewContact::buildContactWindow()
{
    Rect place{150, 150, 700, 500};
    SetWindow(new CWindow(&place, false, 0, false, this));
    GetWindow()->SetTitle("Pelrano Contact");
    m_printPane = new PrintPane(GetWindow(), this);
    SetMainPane(m_printPane);
}

void PreviewContact::gatherBatch(PrinterManager& printerManager, QueueDocument& document)
{
    m_batch.clear();
    m_batch.push_back(&document);
    List<QueueDocument> others(false);
    printerManager.printerList().getOtherBatchDocuments(others, &document);
    for (std::int32_t i = 0; i < others.count(); ++i) {
        QueueDocument* other = others.get(i);
        if (other->getFormat() == "CONT" && other->printStatus() == QueueStatus::queued)
            m_batch.push_back(other);
    }
    orderBatch();
    // Filled after orderBatch, because m_lives is matched to m_batch by index: sorting the batch
    // later would pair a document with the life of another.
    m_lives.clear();
    for (QueueDocument* gathered : m_batch)
        m_lives.push_back(gathered->life.watch());
    // Held over the whole loop, so code that takes the same lock sees the batch either waiting or
    // printing, not half changed.
    const auto guard = printerManager.printerList().queueLock();
    for (QueueDocument* gathered : m_batch)
        printerManager.printerList().setDocumentState(*gathered, QueueStatus::printing);
}

void PreviewContact::loadBatchDocument(QueueDocument& document)
{
    // Before the first print m_manager is null and nothing is loaded.
    if (&document != m_loaded && m_manager != nullptr)
        m_manager->files().loadDocumentData(&document);
}

void PreviewContact::print(PrinterManager& printerManager, QueueDocument& document)
{
    m_manager = &printerManager;
    m_loaded = &document;
    m_loadedLife = document.life.watch();
    m_step = &printerManager.step();
    // Remembered because a document printed outside the queue's step is not its current one to
    // begin with; without this flag documentLost would take that for a document given up.
    m_wasCurrent = m_step->currentDocument == &document;
    m_events.restart();
    // A bound set by an earlier job's layout must not limit this one; the layout sets its own
    // through setPageLimit.
    m_pageLimit = 0;
    try {
        gatherBatch(printerManager, document);
        logCoreVerbose("Printer name");
        logCoreVerbose("Printer record");
        const PrintRecord* record = printRecordOf(GetPrinter()->GetPrintRecord());
        if (record == nullptr)
            throwAppException(AppException(kErrUnexpected, "No print record"));
        const Preferences& settings = preferences();
        m_printPane->setDefaultPageLayout(*record, settings);
        // Entries 0 and 2 narrow the width, 1 and 3 the height, in whole points: 10 mm is 28.3
        // points and becomes 28. A page rectangle from 0 to 594 then leaves a width of 594 - 0 + 1
        // - 28 - 28 = 539.
        std::int32_t margins[4];
        for (int i = 0; i < 4; ++i)
            margins[i] = truncated(millimetresToPoints(settings.defaultMarginsMM[i]));
        // The record's page rectangle ends one point before the printable area's size.
        const std::int32_t width =
            record->pageRect.right - record->pageRect.left + 1 - margins[0] - margins[2];
        const std::int32_t height =
            record->pageRect.bottom - record->pageRect.top + 1 - margins[1] - margins[3];
        layoutDocument(document, width, height);
        logCoreVerbose("Print");
        runPrintJob(document);
        logCoreVerbose("Contact Completed");
        finishBatch(printerManager);
    } catch (const CException& e) {
        if (documentLost())
            logCoreLine("The contact's document was removed or given up while it printed");
        failBatch(printerManager, AppException(e));
    }
    // The job's pointers must not outlive it, as the documents may go at any time afterwards. With
    // m_step null, documentLost answers false and serveEvents returns at once until the next
    // print.
    m_batch.clear();
    m_lives.clear();
    m_loaded = nullptr;
    m_loadedLife = LifeWatch();
    m_step = nullptr;
    m_worker.reset();
}

void PreviewContact::finishBatch(PrinterManager& printerManager)
{
    // Asked once more at the end, since the document may have gone after the last checkStopped;
    // the rest of the batch then fails although its pages ran.
    if (documentLost()) {
        failBatch(printerManager,
                  AppException(kErrAborted, UString("The contact's document was removed or given up")));
        return;
    }
    // Both lists are emptied before the step is told, so code reached from documentFinished finds
    // no batch here. They have equal lengths at this point, because gatherBatch ran to its end,
    // and one index serves both.
    const std::vector<QueueDocument*> finished = std::move(m_batch);
    const std::vector<LifeWatch> lives = std::move(m_lives);
    m_batch.clear();
    m_lives.clear();
    for (std::size_t i = 0; i < finished.size(); ++i)
        if (lives[i].alive())
            printerManager.step().documentFinished(finished[i], 0);
}

void PreviewContact::failBatch(PrinterManager& printerManager, const AppException& error)
{
    // Unlike in finishBatch, the failure may come from gatherBatch itself, with m_lives still
    // shorter than m_batch. The loop therefore checks the index against both, and a document
    // without a watch is not touched.
    const std::vector<QueueDocument*> failed = std::move(m_batch);
    const std::vector<LifeWatch> lives = std::move(m_lives);
    m_batch.clear();
    m_lives.clear();
    // A document gone is not touched; the one the queue gave up is in its error state already.
    const bool givenUp = m_wasCurrent && m_step != nullptr && m_step->currentDocument != m_loaded;
    for (std::size_t i = 0; i < failed.size(); ++i)
        if (i < lives.size() && lives[i].alive() && !(givenUp && failed[i] == m_loaded))
            printerManager.step().docProcessedWithError(failed[i], error);
}

bool PreviewContact::documentLost() const
{
    if (m_step == nullptr || m_loaded == nullptr)
        return false;
    // m_loaded is compared here but not dereferenced, so the question can be asked about a deleted
    // document too.
    return m_loadedLife.ended() || (m_wasCurrent && m_step->currentDocument != m_loaded);
}

void PreviewContact::checkStopped() const
{
    // The quit is tested first, so it gives its own message even when the document has gone as
    // well.
    if (applicationStopped())
        throwAppException(AppException(kErrAborted, UString("The contact's print was stopped by the quit")));
    if (documentLost())
        throwAppException(
            AppException(kErrAborted, UString("The contact's document was removed or given up")));
}

void PreviewContact::serveEvents()
{
    // Outside print there is no step, and HasPage then serves no events and raises nothing from
    // here.
    if (m_step == nullptr)
        return;
    // A contact that prints its pages is no hung job: the queue's time limit counts from its last.
    if (m_events.serveDue(m_wasCurrent && !documentLost() ? m_step : nullptr))
        checkStopped();
}

bool PreviewContact::HasPage(std::int16_t page)
{
    // Served before the page is looked up, because the events may remove documents; an exception
    // from checkStopped leaves through here and ends the job.
    serveEvents();
    return PreviewCoreController::HasPage(page);
}

void PreviewContact::setPageLimit(std::int32_t pageHeight)
{
    // Widened to 64 bits before the multiplication, which could overflow 32 bits for a large
    // height. A height of 0 or less takes the bound off.
    m_pageLimit = pageHeight > 0 ? std::int64_t{kMaxPrintPages} * pageHeight : 0;
}

std::int32_t PreviewContact::pageLimitRoom(std::int32_t top) const
{
    if (m_pageLimit <= 0)
        return 0;
    // Tests the first unit below top. With a bound of 1000, top 999 passes and leaves 1, while top
    // 1000 asks for 1001 and is refused. A result of 0 therefore means no bound, not a full job.
    checkPageLimit(top + 1);
    return static_cast<std::int32_t>(m_pageLimit - top);
}

void PreviewContact::checkPageLimit(std::int64_t bottom) const
{
    if (m_pageLimit > 0 && bottom > m_pageLimit)
        refuseTooManyPages();
}

bool PreviewContact::batchDocumentAlive(std::size_t index) const
{
    return index < m_batch.size() && index < m_lives.size() && m_lives[index].alive();
}

std::unique_ptr<ContactInfo> PreviewContact::readContact(QueueDocument& document)
{
    // Asked for here, on the calling thread, since it is a virtual call that may read the
    // controller's state. The lambda captures just the number, so it uses nothing of this object
    // on the worker.
    const std::size_t bound = valueBound();
    auto read = [bound](DataSource& bytes) {
        std::unique_ptr<ContactInfo> contact = parseContactData(bytes);
        if (bound > 0)
            cutContactValues(*contact, bound);
        return contact;
    };
    DataSource& body = document.getBodyData();
    if (body.length() <= kInlineBodyBytes)
        return read(body);
    // The worker reads a copy: a document deleted while the events are served takes its own.
    DataBuffer copy;
    copy.appendSource(body);
    std::unique_ptr<ContactInfo> contact;
    runAway([&] { contact = read(copy); });
    return contact;
}

std::vector<std::unique_ptr<ContactInfo>> PreviewContact::readBatchContacts()
{
    // May end up shorter than the batch, so its indexes need not match those of batchDocuments.
    // Each life is asked for right before its document's turn, because reading an earlier one can
    // serve events that remove it.
    std::vector<std::unique_ptr<ContactInfo>> contacts;
    for (std::size_t i = 0; i < m_batch.size(); ++i) {
        if (!batchDocumentAlive(i)) {
            logCoreLine("A contact's document was removed while its batch was read: it is left out");
            continue;
        }
        loadBatchDocument(*m_batch[i]);
        contacts.push_back(readContact(*m_batch[i]));
    }
    return contacts;
}

void PreviewContact::runAway(const std::function<void()>& work)
{
    if (m_worker == nullptr)
        m_worker = std::make_unique<LayoutWorker>();
    // The callback restarts the timing of the page events, so pages that follow a long wrap do not
    // serve again at once. An exception from checkStopped in it is how a quit or a lost document
    // breaks off the wait.
    m_worker->run(work, m_events.wait(), [this] {
        m_events.restart();
        checkStopped();
    });
}

std::function<std::int32_t(std::u16string_view)>
PreviewContact::stoppableWidths(const TextMeasure& measure) const
{
    // The line breaking asks for widths again and again, which makes this a place to stop it
    // midway. The lambda keeps a reference to measure and needs m_worker to exist, so it belongs
    // inside work given to runAway while measure is still in scope.
    return [this, &measure](std::u16string_view units) {
        if (m_worker->stopRequested())
            throw LayoutStopped{};
        return measure.width(units);
    };
}

std::int32_t PreviewContact::wrapValue(WrappingTextField& field, const UString& text, std::int32_t width,
                                       std::int32_t textSize, std::int32_t* lineHeight,
                                       std::int32_t heightLimit, bool* reachedEnd)
{
    // Prepared on the calling thread; the worker uses the measure and leaves the field alone,
    // which gets its text after the work is done.
    const TextMeasure measure = field.PrepareMeasure(textSize);
    auto measured = [&measure](std::u16string_view units) { return measure.width(units); };
    TextPageWrap wrapped;
    if (text.text().size() <= kInlineUnits) {
        wrapped = wrapTextPage(text, width, heightLimit, measure.lineHeight(), measured);
    } else {
        // The worker reads its own copy of the text; the events served meanwhile may change
        // anything else.
        const UString source(text);
        runAway([&] {
            wrapped =
                wrapTextPage(source, width, heightLimit, measure.lineHeight(), stoppableWidths(measure));
        });
    }
    field.setText(wrapped.lines);
    if (reachedEnd != nullptr)
        *reachedEnd = wrapped.reachedEnd;
    const std::u16string& lines = wrapped.lines.text();
    // Line feeds separate lines, so there is one line more than feeds: "a", "b" and "c" hold two
    // feeds and count as 3, which at a line height of 12 returns 36. A text without a feed, even
    // an empty one, counts as one line.
    const auto count = static_cast<std::int32_t>(std::count(lines.begin(), lines.end(), u'\n')) + 1;
    if (lineHeight != nullptr)
        *lineHeight = measure.lineHeight();
    return count * measure.lineHeight();
}

UString PreviewContact::joinedLines(const UString& value)
{
    if (value.text().size() <= kInlineUnits)
        return replacedLineFeeds(value, ", ");
    // The worker reads the caller's value itself here, not a copy, so the value has to stay alive
    // and unchanged until runAway returns.
    UString joined;
    runAway([&] { joined = replacedLineFeeds(value, ", "); });
    return joined;
}

UString PreviewContact::visiblePart(const UString& text, std::int32_t width, std::int32_t height,
                                    const TextMeasure& measure)
{
    // One line is added for the one cut off at the foot: height 100 at line height 12 gives 100 /
    // 12 + 1 = 9. A line height of 0 would divide by zero and counts as a single line.
    const std::int64_t lines = measure.lineHeight() > 0 ? height / measure.lineHeight() + 1 : 1;
    auto widthOf = [&measure](std::u16string_view units) { return measure.width(units); };
    if (text.text().size() <= kInlineUnits)
        return UString(visibleLines(text.text(), width, lines, widthOf));
    const UString source(text);
    std::u16string visible;
    runAway([&] { visible = visibleLines(source.text(), width, lines, stoppableWidths(measure)); });
    return UString(visible);
}

std::int32_t PreviewContact::layoutDocument(QueueDocument& document, std::int32_t width, std::int32_t height)
{
    return parseContact(document, width, height);
}

std::int32_t PreviewContact::parseContact(QueueDocument& document, std::int32_t width, std::int32_t height)
{
    logCoreVerbose("Contact parse");
    // readContact raises instead of returning null, so the dereference below needs no test.
    const std::unique_ptr<ContactInfo> contact = readContact(document);
    logCoreVerbose("Layout");
    return layoutContact(*contact, width, height);
}

} // namespace pelrano
