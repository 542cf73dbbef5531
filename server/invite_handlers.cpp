// The print invitation requests: "iairq" stores the announced job and answers with the head of
// its "iai" frame; "iai" prints the stored job with the appended document.
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "server/error_response.h"
#include "server/invitation.h"
#include "server/peer_flags.h"
#include "server/print_queue_access.h"
#include "server/request_manager.h"

namespace pelrano {

std::unique_ptr<EnvelopeCore> RequestManager::handleCreatePrintInvite(EnvelopeCore& envelope)
{
    auto& request = dynamic_cast<CreatePrintInviteRequest&>(envelope);
    PrintQueueAccess& queue = m_services.queue;
    const PrinterSettings* printerSettings = nullptr;
    if (!usablePrinter(m_services, request.getPrinterName(), printerSettings))
        return refusal("ERR_NO_PRINTER");
    if (!queue.canPrintDocument(request.getPrinterName(), request))
        return refusal("ERR_DOC_NOT_SUPPORTED");
    if (request.dataLength < 0 || request.dataLength > kMaxInviteDataLength)
        throwAppException(AppException(kErrRange, AppLanguage::lookup("ERR_UNEXPECTED")));
    auto reply = std::make_unique<CreatePrintInviteResponse>();
    queue.createPrintInvite(reply->getBodyData(), request, request.dataLength,
                            peerAddressGroup(m_peerAddress), m_passwordProven || m_userVerified);
    return reply;
}

std::unique_ptr<EnvelopeCore> RequestManager::handleInvite(EnvelopeCore& envelope)
{
    auto& request = dynamic_cast<InviteRequest&>(envelope);
    auto reply = std::make_unique<InviteResponse>();
    std::unique_ptr<PrintRequest> print = m_services.queue.redeemPrintInvite(request);
    if (!print) {
        reply->resultText = AppLanguage::lookup("ERR_NO_FILE");
        return reply;
    }
    // The rebuilt request carries no password, so its authorisation never waits for the
    // authorisation service: the print handler answers at once.
    std::unique_ptr<EnvelopeCore> printReply = handlePrint(*print);
    if (printReply && printReply->getType() == "error")
        reply->resultText = static_cast<ErrorResponse&>(*printReply).getUserMessage();
    return reply;
}

} // namespace pelrano
