// The print and print-authorisation requests: documents go into the print queue under the
// conversation's batch; on a printer that needs authorisation a document whose credentials do
// not pass waits for a "pAuth" with credentials that do.
#include <memory>

#include "core/errors/c_exception.h"
#include "core/system/log_text.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "server/admission/awaiting_authorisation.h"
#include "server/requests/print_queue_access.h"
#include "server/requests/request_manager.h"
#include "server/wire/error_response.h"
#include "server/wire/peer_flags.h"
#include "server/wire/print_request.h"
#include "settings/admin/web_pages.h"
#include "settings/preferences.h"
#include "settings/printer_settings.h"

namespace pelrano {

namespace {

// The help page is on the maker's web host that the administrator named; without one the
// text names none.
std::string iWorkText(const Preferences& settings)
{
    std::string help;
    try {
        help = readWebPages(settings.settingsFolder()).onHost("/help/other-apps");
    } catch (const CException&) {
        // No settings folder: no web pages either.
    }
    return "This is an iWork document and needs to exported as a PDF or Word/Excel document before printing "
           "on a PC." +
           moreHelpSentence(help);
}

bool isIWorkDocument(const PrintRequest& request)
{
    if (request.getFormat() != "DOC")
        return false;
    for (const char* suffix : {".pages", ".numbers", ".key"}) {
        if (request.getFilename().endsWithIgnoreCase(suffix))
            return true;
    }
    return false;
}

void logPrintRequest(const std::string& source, const PrintRequest& request, std::int32_t batch,
                     std::int64_t size)
{
    UString line("PrintRequest batch=");
    line += batch;
    line += " f=\"";
    line += escapeForLog(request.getFilename());
    line += "\" format=\"";
    line += escapeForLog(request.getFormat());
    line += "\" printer=\"";
    line += escapeForLog(request.getPrinterName());
    line += "\" page=\"";
    line += static_cast<std::int32_t>(request.getPnx());
    line += "\" size=";
    line += size;
    logCoreSourceLine(source, "PrintRequest", line);
}

// The answer to a check the server did not run, counted in the log by the peer's group: a flood
// of them adds a bounded number of lines.
std::unique_ptr<EnvelopeCore> busyRefusal(const std::string& logSource)
{
    return std::make_unique<ErrorResponse>(AppLanguage::lookup("SERVER_BUSY").toMultiByte(kCodePageUTF8),
                                           logSource);
}

bool needsAuthorisation(const PrinterSettings* printerSettings)
{
    return printerSettings != nullptr && printerSettings->testFlag(PrinterSettings::kNeedsAuthentication);
}

} // namespace

bool usablePrinter(RequestServices& services, const UString& printerName,
                   const PrinterSettings*& printerSettings)
{
    printerSettings = nullptr;
    if (!services.queue.findPrinter(printerName))
        return false;
    printerSettings = services.settings.findPrinterSettings(printerName);
    return printerSettings == nullptr || !printerSettings->testFlag(PrinterSettings::kHidden);
}

std::unique_ptr<EnvelopeCore> RequestManager::handlePrint(EnvelopeCore& envelope)
{
    auto& request = dynamic_cast<PrintRequest&>(envelope);
    request.senderGroup = peerAddressGroup(m_peerAddress);
    const std::int64_t size = request.getBodyData().length();
    logPrintRequest(peer().logSource, request, m_batchNumber, size);
    checkCopies(request, m_services.settings.serverLimits.copies);
    PrintQueueAccess& queue = m_services.queue;
    const UString printerName = request.getPrinterName();
    const PrinterSettings* printerSettings = nullptr;
    if (!usablePrinter(m_services, printerName, printerSettings))
        return refusal("ERR_NO_PRINTER");
    if (isIWorkDocument(request))
        return std::make_unique<ErrorResponse>(iWorkText(m_services.settings).c_str());
    if (!queue.canPrintDocument(printerName, request))
        return refusal("ERR_DOC_NOT_SUPPORTED");

    if (!needsAuthorisation(printerSettings)) {
        if (auto busy = queueShareRefusal(size, frameHeldBytes()))
            return busy;
        UString userName = m_userVerified ? m_verifiedUser : request.getUserName();
        if (userName.isEmpty())
            request.getFormatAttribute(
                userName, AppLanguage::lookup("TEMPLATE_FROM_NAME", true).toMultiByte(kCodePageUTF8));
        queue.queuePrintRequest(printerName, request, m_batchNumber, true, userName);
        holdInQueue(size);
        return std::make_unique<SuccessResponse>();
    }
    const bool announcesAuth = request.hasFeature("A");
    if (m_userVerified)
        return queueForAuthorisedPrinter(request, true, announcesAuth);
    // The answer may come later, after the request envelope has gone: keep a copy of it.
    auto kept = std::make_shared<PrintRequest>();
    kept->copyFrom(request);
    return withAuthorisation(request.getUserName(), request.getPassword(), request.getId(),
                             [this, kept, announcesAuth](Verdict verdict) {
                                 return queueForAuthorisedPrinter(*kept, verdict == Verdict::accepted,
                                                                  announcesAuth, verdict == Verdict::busy);
                             });
}

std::unique_ptr<EnvelopeCore> RequestManager::queueForAuthorisedPrinter(PrintRequest& request, bool accepted,
                                                                        bool announcesAuth, bool busy)
{
    PrintQueueAccess& queue = m_services.queue;
    const UString printerName = request.getPrinterName();
    if (accepted) {
        if (!m_userVerified) {
            m_userVerified = true;
            m_verifiedUser = request.getUserName();
        }
        const std::int64_t size = request.getBodyData().length();
        if (auto busy = queueShareRefusal(size, frameHeldBytes()))
            return busy;
        queue.queuePrintRequest(printerName, request, m_batchNumber, true, m_verifiedUser);
        holdInQueue(size);
        return std::make_unique<SuccessResponse>();
    }
    // A check the server did not run leaves nothing behind: the app is told "SERVER_BUSY" and
    // sends the print again, so a kept document would only wait, unannounced, under a batch the
    // app never learns.
    if (busy)
        return busyRefusal(peer().logSource);
    const std::int64_t size = request.getBodyData().length();
    switch (m_services.awaiting.admits(m_peerAddress, size, m_services.settings.serverLimits)) {
    case AwaitingAuthorisation::Room::peerFull:
        return refusal("ERR_TOO_MANY_WAITING");
    case AwaitingAuthorisation::Room::serverFull:
        return busyRefusal(peer().logSource);
    case AwaitingAuthorisation::Room::admitted:
        break;
    }
    // The document waits in a batch of its own: what this conversation was answered "success"
    // for still prints when it ends.
    const std::int32_t waiting = newAuthorisationBatch();
    queue.queuePrintRequest(printerName, request, waiting, false, UString());
    m_services.awaiting.add(m_peerAddress, waiting, size);
    if (!announcesAuth)
        return refusal("ERR_NO_PRINTER_AUTH");
    auto reply = std::make_unique<PrintAuthNeededResponse>();
    reply->setBatch(waiting);
    return reply;
}

std::unique_ptr<EnvelopeCore> RequestManager::handlePrintAuth(EnvelopeCore& envelope)
{
    auto& request = dynamic_cast<PrintAuthRequest&>(envelope);
    const std::int32_t batch = request.getBatch().toLong();
    PrintQueueAccess& queue = m_services.queue;
    bool anyWaiting = false;
    bool anyPrinter = false;
    bool needsCredentials = false;
    for (PrintRequest* document : queue.getBatchDocuments(batch)) {
        if (queue.documentState(*document) != QueueStatus::authorising)
            continue;
        anyWaiting = true;
        const PrinterSettings* printerSettings = nullptr;
        if (!usablePrinter(m_services, document->getPrinterName(), printerSettings))
            continue;
        anyPrinter = true;
        needsCredentials = needsCredentials || needsAuthorisation(printerSettings);
    }
    // Only a batch with documents that still wait may be taken over: the batch of a
    // conversation whose documents are all queued stays that conversation's.
    if (!anyWaiting)
        return refusal("ERROR_DOCS_MISSING");
    if (!anyPrinter)
        return refusal("ERR_NO_PRINTER");
    const UString userName = request.getUserName();
    if (!needsCredentials)
        return releaseBatch(batch, userName, false);
    return withAuthorisation(userName, request.getPassword(), request.getId(),
                             [this, batch, userName](Verdict verdict) {
                                 if (verdict == Verdict::accepted)
                                     return releaseBatch(batch, userName, true);
                                 if (verdict == Verdict::busy)
                                     return busyRefusal(peer().logSource);
                                 auto reply = std::make_unique<PrintAuthNeededResponse>();
                                 reply->setBatch(batch);
                                 return std::unique_ptr<EnvelopeCore>(std::move(reply));
                             });
}

std::unique_ptr<EnvelopeCore> RequestManager::releaseBatch(std::int32_t batch, const UString& userName,
                                                           bool verified)
{
    PrintQueueAccess& queue = m_services.queue;
    // Read afresh: the queue may have changed while the credentials were checked.
    bool released = false;
    for (PrintRequest* document : queue.getBatchDocuments(batch)) {
        if (queue.documentState(*document) != QueueStatus::authorising)
            continue;
        const PrinterSettings* printerSettings = nullptr;
        if (!usablePrinter(m_services, document->getPrinterName(), printerSettings))
            continue;
        queue.loadDocumentData(*document);
        document->setCredentials(userName, UString());
        queue.setDocumentState(*document, QueueStatus::queued);
        queue.saveReleasedDocFile(*document);
        document->getBodyData().clear();
        released = true;
    }
    if (!released)
        return refusal("ERROR_DOCS_MISSING");
    const auto takeOver = [this, batch, userName, verified] {
        m_services.awaiting.release(batch);
        // This conversation's own documents, queued before it took the batch over, still complete
        // when it closes.
        if (batch != m_batchNumber && m_batchOpen)
            m_earlierBatches.push_back(m_batchNumber);
        if (batch == m_authorisationBatch)
            m_authorisationBatch = 0;
        m_batchNumber = batch;
        if (verified && !m_userVerified) {
            m_userVerified = true;
            m_verifiedUser = userName;
        }
        // The batch is authorised now: this conversation's close completes it, also when an
        // earlier refusal on this same conversation had closed it.
        m_batchOpen = true;
    };
    // The batch becomes this conversation's only once the release is on disk: a failed sync puts
    // its documents back to wait (and the reply, which waits for the same sync, says so).
    if (!queue.queueWritesPending())
        takeOver();
    else
        queue.whenQueueDurable([life = m_life.watch(), takeOver](bool durable) {
            if (durable && !life.ended())
                takeOver();
        });
    return std::make_unique<SuccessResponse>();
}

} // namespace pelrano
