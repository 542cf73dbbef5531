// The print invitation requests: "iairq" stores the announced job and answers with the head of
// its "iai" frame; "iai" prints the stored job with the appended document, its invitation in use
// from the moment its head has come while the document arrives.
#include "core/bytes/data_buffer.h"
#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "server/requests/print_queue_access.h"
#include "server/requests/request_manager.h"
#include "server/wire/envelope_parser.h"
#include "server/wire/error_response.h"
#include "server/wire/invitation.h"
#include "server/wire/peer_flags.h"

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

void RequestManager::frameHeadArriving(const std::string& type, DataBuffer& xml)
{
    if (type != "iai" || !m_usedInvite.isEmpty())
        return;
    try {
        // Read apart from the conversation: the frame is read again, and its errors answered,
        // once it is complete.
        EnvelopeParser parser(factory(), nullptr);
        std::unique_ptr<EnvelopeCore> head = parser.parseEnvelope(xml.data(), xml.length());
        const auto* invite = dynamic_cast<const InviteRequest*>(head.get());
        if (invite == nullptr || invite->getInviteId().isEmpty())
            return;
        m_usedInvite = invite->getInviteId();
        m_services.queue.useInvite(m_usedInvite, true);
    } catch (const CException&) {
        // A head that does not read uses no invitation.
    }
}

void RequestManager::stopUsingInvite()
{
    if (m_usedInvite.isEmpty())
        return;
    const UString id = std::move(m_usedInvite);
    m_usedInvite.clear();
    m_services.queue.useInvite(id, false);
}

} // namespace pelrano
