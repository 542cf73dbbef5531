// The printer list: its look-ups over the printers' queues and the completed batches; built at
// start-up from the printing system, and completed by later surveys while the printing system
// did not answer or listed no printer.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "core/errors/contract.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "framework/loop/framework_hooks.h"
#include "printing/conditional_logger.h"
#include "printing/cups/fax_library.h"
#include "printing/cups/guarded_spooler.h"
#include "printing/cups/spooler.h"
#include "printing/printer_list.h"
#include "printing/queue_clock.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

// A tray name is at most 24 characters, as the printer list has always kept them.
constexpr std::int64_t kMaxTrayName = 24;

// At most this many printers are described at once by a survey that describes them side by side.
constexpr std::size_t kDescribedTogether = 4;

// Copies what the survey learned about duplex and trays into the printer. An entry that could not
// be described is logged with -1 for both, and the tray loop then runs zero times.
void addPrinterCapabilities(Printer& printer, const PrinterSurvey::Entry& entry, Logger& logger)
{
    const PrinterDescription& description = entry.description;
    const std::int32_t duplex = entry.described ? description.duplex : -1;
    UString line("Duplex:r=");
    line.appendLong(duplex);
    if (duplex > 0) {
        line.append(UString(" Exists"));
        printer.setFlag(PrinterFlag::duplex, true);
    }
    logger.log(line);

    const std::int32_t trayCount = entry.described ? static_cast<std::int32_t>(description.trays.size()) : -1;
    line = "TrayCount:";
    line.appendLong(trayCount);
    logger.log(line);
    for (std::int32_t i = 0; i < trayCount; ++i) {
        UString name = description.trays[static_cast<std::size_t>(i)];
        if (name.length() > kMaxTrayName)
            name.remove(kMaxTrayName, -1);
        // Empty names are left out, so a printer can have fewer trays than the logged TrayCount.
        if (name.isEmpty())
            continue;
        line = "   Tray:";
        line.append(name);
        logger.log(line);
        printer.trays.append(new PrinterTray(name));
    }
}

} // namespace

PrinterList::PrinterList(const PrinterManagerContext& context) : m_context(context)
{
}

PrinterList::~PrinterList()
{
    // The flag goes up before the join so that the survey thread takes no further printer; a
    // description already under way is still waited for. The thread uses this object's members, so
    // it must have ended before they are destroyed.
    m_stopSurvey = true;
    if (m_survey.joinable())
        m_survey.join();
}

// The whole name has to match, upper and lower case included, although the list is sorted without
// regard to case. Null when no printer has the name.
Printer* PrinterList::findPrinter(const UString& name) const
{
    for (std::int32_t i = 0; i < m_printers.count(); ++i) {
        Printer* printer = m_printers.get(i);
        if (printer->name.text() == name.text())
            return printer;
    }
    return nullptr;
}

Printer* PrinterList::addPrinter(Printer* printer)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    m_printers.append(printer);
    if (m_context.preferences != nullptr)
        m_context.preferences->markPrinterUsed(printer->name);
    return printer;
}

void PrinterList::deleteAllPrinters()
{
    PELRANO_ASSERT(m_thread.isCurrent());
    m_printers.deleteAll();
}

std::int32_t PrinterList::countQueuedDocuments()
{
    // Each printer's count is read under that printer's own lock and none is held across the sum,
    // so the total can mix moments when queues change meanwhile.
    std::int32_t total = 0;
    for (std::int32_t i = 0; i < m_printers.count(); ++i)
        total += m_printers.get(i)->documentCount();
    return total;
}

std::int32_t PrinterList::countPrintableDocuments()
{
    std::int32_t total = 0;
    // The visitor returns false for every document, which keeps the walk going to the end.
    walkDocuments([&](Printer&, std::int32_t, QueueDocument& document) {
        if (document.printStatus() != QueueStatus::error)
            ++total;
        return false;
    });
    return total;
}

void PrinterList::getQueuedFileNames(StringList& list)
{
    list.clear();
    for (std::int32_t p = 0; p < m_printers.count(); ++p) {
        Printer& printer = *m_printers.get(p);
        const std::int32_t count = printer.documentCount();
        for (std::int32_t i = 0; i < count; ++i) {
            UString* name = new UString;
            const UString& path = printer.getDocument(i)->queueFilePath;
            // Queue files are written with either separator; the bare name follows the last.
            UString rest;
            // Two steps handle mixed separators: "spool\out/a.prn" first gives "out/a.prn", then
            // "a.prn".
            path.getLastField(rest, u'\\');
            rest.getLastField(*name, u'/');
            list.append(name);
        }
    }
}

// Visits the printers in list order and each queue from its oldest document, until the visitor
// returns true; the result tells whether it did. The count is read once per printer and each
// getDocument locks on its own, so no queue may shrink during the walk, not even through the
// visitor: an index past the end raises.
bool PrinterList::walkDocuments(const std::function<bool(Printer&, std::int32_t, QueueDocument&)>& visit)
{
    for (std::int32_t p = 0; p < m_printers.count(); ++p) {
        Printer& printer = *m_printers.get(p);
        const std::int32_t count = printer.documentCount();
        for (std::int32_t i = 0; i < count; ++i) {
            if (visit(printer, i, *printer.getDocument(i)))
                return true;
        }
    }
    return false;
}

// The printer and index are written only on a match. After a false result they still hold what the
// caller put there.
bool PrinterList::findDocument(const QueueDocument* document, Printer*& printer, std::int32_t& index)
{
    return walkDocuments([&](Printer& p, std::int32_t i, QueueDocument& d) {
        if (&d != document)
            return false;
        printer = &p;
        index = i;
        return true;
    });
}

// Only addresses are compared and the argument is never dereferenced, so the question can also be
// asked about a document that has since been deleted.
bool PrinterList::holdsDocument(const QueueDocument* document)
{
    std::lock_guard guard(m_queueLock);
    return walkDocuments([&](Printer&, std::int32_t, QueueDocument& d) { return &d == document; });
}

void PrinterList::getBatchDocuments(List<QueueDocument>& list, std::int32_t batch)
{
    std::lock_guard guard(m_queueLock);
    // The list only borrows the documents; an owning list would delete them out of their queues.
    // Matches are added to whatever the list already holds.
    list.setOwnsItems(false);
    walkDocuments([&](Printer&, std::int32_t, QueueDocument& d) {
        if (d.batch == batch)
            list.append(&d);
        return false;
    });
}

void PrinterList::getOtherBatchDocuments(List<QueueDocument>& list, QueueDocument* document)
{
    getBatchDocuments(list, document->batch);
    // getBatchDocuments has made the list non-owning, so taking the document out does not delete
    // it.
    list.remove(document);
}

void PrinterList::getDocumentGroup(List<QueueDocument>& list, QueueDocument* document)
{
    std::lock_guard guard(m_queueLock);
    // Group number 0 means no group: a document with 0 gets no companions, while one with 5 gets
    // the others numbered 5 in the same batch. Unlike getBatchDocuments, this leaves the list's
    // ownership as it is, so the caller has to pass a list that does not own its items.
    const std::int16_t group = document->getDid();
    walkDocuments([&](Printer&, std::int32_t, QueueDocument& d) {
        if (&d != document && d.batch == document->batch && d.getDid() != 0 && d.getDid() == group)
            list.append(&d);
        return false;
    });
}

void PrinterList::collectDocumentGroup(List<QueueDocument>& list, QueueDocument* document)
{
    list.clear();
    getDocumentGroup(list, document);
    // getDocumentGroup leaves out the document it was asked about, so it is added here before the
    // sort. Asked with part 1 of a group of three, the list ends as parts 0, 1, 2; a document
    // without a group ends up alone in it.
    list.append(document);
    list.sort(compareDocumentsByPnx, nullptr);
    // Held over the loop so that others who take this lock see the whole group change at once.
    // setDocumentState takes it again on the same thread, so the lock has to be recursive.
    std::lock_guard guard(m_queueLock);
    for (std::int32_t i = 0; i < list.count(); ++i)
        setDocumentState(*list.get(i), QueueStatus::printing);
}

void PrinterList::setDocumentState(QueueDocument& document, QueueStatus state)
{
    std::lock_guard guard(m_queueLock);
    // An unchanged state returns early and causes no notification.
    if (document.m_printStatus == state)
        return;
    // A document waits in the queue of the printer its print names (found among the few
    // printers, not among the many documents); one without such a printer is looked for.
    Printer* printer = findPrinter(document.getPrinterName());
    std::int32_t index = 0;
    // A document that is in no queue still gets its new state, but there is no printer whose
    // listeners could be told. The index is needed only for the call.
    if (printer == nullptr && !findDocument(&document, printer, index)) {
        document.m_printStatus = state;
        return;
    }
    // tellDocumentChanged takes no lock itself, so the printer's is taken here. It always comes
    // after m_queueLock; code that needs both must keep this order, or two threads could wait for
    // each other forever.
    std::lock_guard printerGuard(printer->lock);
    document.m_printStatus = state;
    printer->tellDocumentChanged(document);
}

int compareDocumentsByPnx(QueueDocument* a, QueueDocument* b, void*)
{
    // Negative when a is the earlier part: parts 0 and 3 give -3, so 0 sorts first.
    return static_cast<int>(a->getPnx()) - static_cast<int>(b->getPnx());
}

std::int32_t PrinterList::batchDocumentCount(std::int32_t batch)
{
    // Documents of one batch can wait at different printers, so the printers' counts are added up.
    // Each is a map look-up, so the cost grows with the number of printers and not with that of
    // the documents.
    std::int32_t count = 0;
    for (std::int32_t p = 0; p < m_printers.count(); ++p)
        count += m_printers.get(p)->batchDocumentCount(batch);
    return count;
}

void PrinterList::addCompletedBatch(std::int32_t batch)
{
    // A conversation that queued nothing leaves nothing behind: only a batch that a queued
    // document holds is remembered, until its last document goes (dropCompletedBatch).
    std::lock_guard guard(m_queueLock);
    if (batchDocumentCount(batch) == 0)
        return;
    // Each completion is recorded separately: completing batch 7 twice leaves two entries in the
    // list and a count of 2, which dropCompletedBatch uses to remove both. It does not lower
    // m_batchCompletions.
    m_completedBatches.appendValue(batch);
    ++m_completedCounts[batch];
    ++m_batchCompletions;
}

// Has to be called while the document is still queued, because the count below includes it: 1
// means it is the batch's last. Called after the removal, it would forget a batch that still has
// one document waiting.
void PrinterList::dropCompletedBatch(const QueueDocument& document)
{
    std::lock_guard guard(m_queueLock);
    const auto entry = m_completedCounts.find(document.batch);
    if (entry == m_completedCounts.end())
        return;
    // A second document of the batch still queued keeps it.
    if (batchDocumentCount(document.batch) > 1)
        return;
    // Every time the batch was completed goes with it (a relay and a closing conversation may
    // both have completed it).
    for (std::int32_t i = 0; i < entry->second; ++i)
        m_completedBatches.removeValue(document.batch);
    // Erased last, since the loop above reads its limit from this entry.
    m_completedCounts.erase(entry);
}

// Gathers facts into a survey and touches neither the printer list nor any Printer, which is what
// lets it run away from the list's thread. A failed listing is kept in survey.failure and a failed
// description in its own entry, so callers have to look at both. With sideBySide, describePrinter
// is called from several threads at once.
PrinterSurvey PrinterList::surveyPrinters(Spooler* spooler, const std::atomic<bool>* stop, bool sideBySide)
{
    PrinterSurvey survey;
    if (spooler == nullptr)
        return survey;
    std::vector<SpoolerPrinter> found;
    try {
        survey.listed = spooler->listPrinters(found, survey.error);
    } catch (const CException& e) {
        survey.failure = AppException(e);
        return survey;
    }
    survey.printers.resize(found.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        survey.printers[i].record = std::move(found[i]);
    // Each describer takes the next printer nobody has taken; after a stop the survey ends at the
    // first printer left untaken.
    std::vector<char> taken(survey.printers.size(), 0);
    // Starts at the first printer; the atomic increment hands each index to exactly one describer.
    std::atomic<std::size_t> next{0};
    const auto describe = [&] {
        for (std::size_t i = next++; i < survey.printers.size(); i = next++) {
            // Tested before the printer is marked as taken, so a description that has begun is
            // finished and kept.
            if (stop != nullptr && stop->load())
                return;
            // The marks are chars because the describers write neighbouring elements at the same
            // time; vector<bool> packs them into shared words, where such writes would race.
            taken[i] = 1;
            PrinterSurvey::Entry& entry = survey.printers[i];
            try {
                std::int32_t error = 0;
                entry.described = spooler->describePrinter(entry.record.name, entry.description, error);
            } catch (const CException& e) {
                // Caught for each printer, so that one failure leaves the other descriptions
                // intact. An exception that escaped from a helper thread would end the process.
                entry.failure = AppException(e);
            }
        }
    };
    std::vector<std::thread> helpers;
    // The calling thread is one of the describers: ten printers use three helpers, two printers
    // use one, and none are started for an empty list.
    const std::size_t together = sideBySide ? std::min(kDescribedTogether, survey.printers.size()) : 1;
    for (std::size_t k = 1; k < together; ++k)
        helpers.emplace_back(describe);
    describe();
    for (std::thread& helper : helpers)
        helper.join();
    // Read only after the joins, when no thread writes the marks any more. After a stop there can
    // be a gap: marks 1, 1, 0, 1 keep the first two printers and drop the fourth, although it was
    // described.
    const auto untaken = std::find(taken.begin(), taken.end(), 0);
    survey.printers.resize(static_cast<std::size_t>(untaken - taken.begin()));
    return survey;
}

void PrinterList::buildPrinterList()
{
    buildPrinterList(surveyPrinters(m_context.spooler));
}

// Replaces the whole list. The old printers are deleted together with their queued documents, so
// no pointer to either may be kept across this call.
void PrinterList::buildPrinterList(const PrinterSurvey& survey)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    deleteAllPrinters();
    Logger& logger = *m_context.logger;
    logger.log(UString("buildPrinterList"));
    const bool faxLibrary = hasFaxLibrary();
    logCoreLine(faxLibrary ? "Has FaxLib" : "No FaxLib");

    // A survey that failed adds no system printers, but the steps below still run, so the list
    // ends up complete and sorted with what is left.
    if (survey.failure) {
        logger.logException("Error getting printer list", *survey.failure);
    } else {
        if (!survey.listed) {
            UString line("No printers found, error: ");
            line.appendLong(survey.error);
            logCoreLine(line);
        } else {
            UString line("Printer count: ");
            line.appendLong(static_cast<std::int32_t>(survey.printers.size()));
            logger.log(line);
        }
        for (const PrinterSurvey::Entry& entry : survey.printers)
            takeSurveyedPrinter(entry, nullptr, faxLibrary);
    }

    // Added whatever the survey found, so outside service mode the list has at least this one
    // printer.
    if (!isServiceMode()) {
        Printer* preview = addPrinter(new Printer(AppLanguage::lookup("PREVIEW")));
        preview->setFlag(PrinterFlag::preview, true);
    }
    // Sorting comes before the notification so that listeners find the final order.
    m_printers.sort(Printer::compareByName, nullptr);
    m_printers.notifyListeners(nullptr, kListChanged);
    logger.log(UString("buildPrinterList END"));
    if (m_context.preferences != nullptr) {
        m_context.preferences->readCoverSheets();
        m_context.preferences->buildFormatAttributes();
    }
    detectPrintAccounting();
}

Printer* PrinterList::takeSurveyedPrinter(const PrinterSurvey::Entry& entry, Printer* existing,
                                          bool faxLibrary)
{
    Logger& logger = *m_context.logger;
    const SpoolerPrinter& record = entry.record;
    UString line("Printer: ----- \"");
    line.append(record.name);
    line.append(UString("\" -----"));
    logger.log(line);
    // A placeholder is filled in where it stands, which keeps the documents waiting in its queue.
    // Setting the installed bit then makes takeSurveyedPrinters pass it over next time.
    Printer* printer = existing != nullptr ? existing : addPrinter(new Printer(record.name));
    printer->setFlag(PrinterFlag::installed, true);
    if (m_context.preferences != nullptr) {
        // These settings are only logged here; a hidden printer is listed like the others.
        if (PrinterSettings* settings = m_context.preferences->findPrinterSettings(record.name)) {
            if (settings->testFlag(PrinterSettings::kHidden))
                logger.log(UString("Hidden"));
            if (settings->testFlag(PrinterSettings::kNeedsAuthentication))
                logger.log(UString("Needs authentication"));
        }
    }
    if (faxLibrary && record.portName.containsIgnoreCase("Fax"))
        printer->setFlag(PrinterFlag::canFax, true);
    if (printer->testFlag(PrinterFlag::canFax))
        logger.log(UString("Can Fax"));
    // A printer whose description failed stays in the list, without tray or duplex facts from this
    // survey.
    if (entry.failure)
        logger.logException("Error getting tray list", *entry.failure);
    else
        addPrinterCapabilities(*printer, entry, logger);
    return printer;
}

// Only adds to the list: printers missing from the survey stay. With A installed, B a placeholder
// and a survey of A, B and C, A is skipped, B is completed and C is new, so two are counted.
// Skipping A also keeps its trays from being appended a second time.
void PrinterList::takeSurveyedPrinters(const PrinterSurvey& survey)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    const bool faxLibrary = hasFaxLibrary();
    std::int32_t added = 0;
    for (const PrinterSurvey::Entry& entry : survey.printers) {
        Printer* known = findPrinter(entry.record.name);
        if (known != nullptr && known->testFlag(PrinterFlag::installed))
            continue;
        takeSurveyedPrinter(entry, known, faxLibrary);
        ++added;
    }
    if (added == 0)
        return;
    UString line("Printers found again: ");
    line.appendLong(added);
    m_context.logger->log(line);
    m_printers.sort(Printer::compareByName, nullptr);
    // The sort tells nobody: the windows that show the list learn here of its final order.
    m_printers.notifyListeners(nullptr, kListChanged);
    if (m_context.preferences != nullptr) {
        m_context.preferences->readCoverSheets();
        m_context.preferences->buildFormatAttributes();
    }
}

void PrinterList::planNextSurvey(const PrinterSurvey& survey)
{
    // A thrown failure counts as no answer, just like the unreachable status.
    m_surveySilent =
        survey.failure.has_value() || (!survey.listed && survey.error == GuardedSpooler::kUnreachableStatus);
    m_surveyNotRunning = !survey.listed && survey.error == Spooler::kNotRunningStatus;
    // Only a listing with at least one printer ends the repeated surveys. A due time of 0 means
    // that none is planned, and the cleared wait lets a later series start from the shortest one.
    if (!m_surveySilent && survey.listed && !survey.printers.empty()) {
        m_surveyAtMillis = 0;
        m_surveyWaitMillis = 0;
        return;
    }
    // The wait doubles with each fruitless survey: the first wait, then twice and four times as
    // long, until kLongestSurveyWaitMillis caps it.
    m_surveyWaitMillis = m_surveyWaitMillis == 0 ? kFirstSurveyWaitMillis
                                                 : std::min(m_surveyWaitMillis * 2, kLongestSurveyWaitMillis);
    m_surveyAtMillis = queueClockOf(m_context).nowMillis() + m_surveyWaitMillis;
    UString line(m_surveySilent       ? "The printing system is not answering"
                 : m_surveyNotRunning ? "The printing system (CUPS) is not running"
                                      : "The printing system lists no printer");
    line += "; its printers are looked for again in ";
    line += static_cast<std::int32_t>(m_surveyWaitMillis / 1000);
    line += " s";
    m_context.logger->log(line);
}

// Only moves the due time to now; the survey itself starts at the next surveyWhenDue. Requests
// that come within kFirstSurveyWaitMillis of the last accepted one are ignored, and so are those
// made while a survey is running.
void PrinterList::surveyAgainSoon()
{
    PELRANO_ASSERT(m_thread.isCurrent());
    const std::int64_t now = queueClockOf(m_context).nowMillis();
    if (m_loading || m_surveyRunning ||
        (m_surveyAskedAtMillis != 0 && now - m_surveyAskedAtMillis < kFirstSurveyWaitMillis))
        return;
    m_surveyAskedAtMillis = now;
    m_surveyAtMillis = now;
}

// Meant to be called again and again: it returns at once until the due time has come.
void PrinterList::surveyWhenDue()
{
    PELRANO_ASSERT(m_thread.isCurrent());
    if (m_loading || m_surveyRunning || m_surveyAtMillis == 0 ||
        queueClockOf(m_context).nowMillis() < m_surveyAtMillis)
        return;
    // Cleared so that one due time starts one survey; planNextSurvey sets the next.
    m_surveyAtMillis = 0;
    // Runs on the list's thread, as takeSurveyedPrinters asserts. Planning stands outside the try,
    // so an error while taking the printers does not end the search for them.
    const auto take = [this](const PrinterSurvey& survey) {
        try {
            takeSurveyedPrinters(survey);
        } catch (const CException& e) {
            m_context.logger->logException("Error setting up printers", AppException(e));
        }
        planNextSurvey(survey);
    };
    // Without a poster there is no way back from another thread, so the survey runs here and the
    // caller waits for it.
    if (!m_post) {
        take(surveyPrinters(m_context.spooler));
        return;
    }
    // Assigning to a std::thread that is still joinable ends the process, so the previous one is
    // joined first.
    if (m_survey.joinable())
        m_survey.join();
    m_surveyRunning = true;
    // The thread itself only surveys; every change to the list waits for the posted call.
    m_survey = std::thread([this, life = m_life.watch(), post = m_post, take] {
        auto survey = std::make_shared<PrinterSurvey>(surveyPrinters(m_context.spooler, &m_stopSurvey, true));
        if (m_stopSurvey.load())
            return;
        post([this, life, survey, take] {
            // The posted call can run after the list has been destroyed, so this test has to come
            // before any use of a member.
            if (!life.alive())
                return;
            if (m_survey.joinable())
                m_survey.join();
            m_surveyRunning = false;
            take(*survey);
        });
    });
}

// Surveys and builds on the calling thread before it returns. Errors from the build or from
// afterBuild reach the caller, unlike in finishLoading. m_loading is not set, and neither is
// m_post, so without a startLoading later surveys also run on the calling thread.
void PrinterList::load(const std::function<void()>& afterBuild)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    const PrinterSurvey survey = surveyPrinters(m_context.spooler);
    buildPrinterList(survey);
    afterBuild();
    planNextSurvey(survey);
}

void PrinterList::startLoading(EventLoop::Poster post, std::function<void()> afterBuild)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    // While this is set, whenPrintersLoaded queues its callers, and surveyAgainSoon and
    // surveyWhenDue do nothing, so m_survey is not replaced during loading.
    m_loading = true;
    // A copy is kept for the later surveys of surveyWhenDue, because the original is moved into
    // the thread below.
    m_post = post;
    m_afterBuild = std::move(afterBuild);
    m_survey = std::thread([this, life = m_life.watch(), post = std::move(post)] {
        auto survey = std::make_shared<PrinterSurvey>(surveyPrinters(m_context.spooler, &m_stopSurvey, true));
        if (m_stopSurvey.load())
            return;
        post([this, life, survey] {
            if (life.alive())
                finishLoading(*survey);
        });
    });
}

void PrinterList::finishLoading(const PrinterSurvey& survey)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    if (m_survey.joinable())
        m_survey.join();
    // An error is logged and goes no further, so the next survey is still planned and the waiting
    // callers are still answered.
    try {
        buildPrinterList(survey);
        if (m_afterBuild)
            m_afterBuild();
    } catch (const CException& e) {
        m_context.logger->logException("Error setting up printers", AppException(e));
    }
    planNextSurvey(survey);
    m_loading = false;
    // A caller may ask again from inside its call: it is then answered at once.
    std::vector<std::function<void()>> waiting = std::move(m_whenLoaded);
    // A moved-from vector has no guaranteed content, so it is emptied before callbacks can add to
    // it.
    m_whenLoaded.clear();
    for (const std::function<void()>& then : waiting)
        then();
}

// The function may run inside this call or later from finishLoading, so the caller has to be ready
// for both. If the list is destroyed before loading ends, it does not run at all.
void PrinterList::whenPrintersLoaded(std::function<void()> then)
{
    PELRANO_ASSERT(m_thread.isCurrent());
    if (!m_loading) {
        then();
        return;
    }
    m_whenLoaded.push_back(std::move(then));
}

// Hands out values instead of Printer pointers, so the result outlives a rebuild of the list.
// Every listed printer gets an entry, the preview printer and placeholders included.
void PrinterList::getPrinterFacts(std::vector<PrinterFacts>& out) const
{
    out.clear();
    for (std::int32_t i = 0; i < m_printers.count(); ++i) {
        const Printer& printer = *m_printers.get(i);
        PrinterFacts facts;
        facts.name = printer.name;
        facts.duplex = printer.testFlag(PrinterFlag::duplex);
        facts.fax = printer.testFlag(PrinterFlag::canFax);
        for (std::int32_t t = 0; t < printer.trays.count(); ++t)
            facts.trayNames.push_back(printer.trays.get(t)->name);
        out.push_back(std::move(facts));
    }
}

void PrinterList::detectPrintAccounting()
{
    // No print-accounting product that these flags name is made for this platform, so none is
    // ever found.
    printAccountingFlags = 0;
}

} // namespace pelrano
