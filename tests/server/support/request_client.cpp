#include "server/support/request_client.h"

#include "core/text/app_exception.h"
#include "core/text/code_page.h"
#include "server/files/file_envelopes.h"
#include "server/support/server_test_support.h"
#include "server/wire/error_response.h"
#include "server/wire/hello_response.h"
#include "server/wire/invitation.h"
#include "server/wire/print_request.h"

namespace pelrano::testing {

namespace {

EnvelopeFactory makeReplyFactory()
{
    EnvelopeFactory factory = EnvelopeFactory::withReplies();
    factory.registerType("features", [] { return std::make_unique<HelloResponse>("features"); });
    factory.registerType("npAuth", [] { return std::make_unique<PrintAuthNeededResponse>(); });
    factory.registerType("printerList", [] { return std::make_unique<PrinterListResponse>(); });
    factory.registerType("iairp", [] { return std::make_unique<CreatePrintInviteResponse>(); });
    factory.registerType("file", [] { return std::make_unique<FileResponse>(); });
    return factory;
}

} // namespace

const EnvelopeFactory& replyFactory()
{
    static const EnvelopeFactory factory = makeReplyFactory();
    return factory;
}

RequestClient::RequestClient(const TempFileOpener& opener) : EnvelopeManager(replyFactory(), opener)
{
}

void RequestClient::sign(Envelope& request, const UString& helloSeq, const UString& password,
                         const char* model)
{
    UString ownModel;
    Envelope::getModel2Text(ownModel);
    request.setModel(model != nullptr ? model : ownModel.toMultiByte(kCodePageUTF8));
    Envelope reference("");
    reference.setId(request.getId());
    PeerFlags peer;
    reference.checkPeerApp(request.getModel(), helloSeq, request.getBodyData(), peer);
    request.setSeq(reference.getSeq());
    if (!password.isEmpty()) {
        reference.makeAuthDigest(helloSeq, password, request.getModel());
        request.setTs(reference.getTs());
    }
}

std::vector<Reply> RequestClient::read(const std::string& bytes)
{
    m_replies.clear();
    bool finished = false;
    receiveAllData(bytes.data(), static_cast<std::int64_t>(bytes.size()), finished);
    return std::move(m_replies);
}

std::unique_ptr<DataSource> RequestClient::processEnvelope(EnvelopeCore& envelope)
{
    Reply reply;
    reply.type = utf8Of(envelope.getType());
    reply.body = bytesOf(envelope.getBodyData());
    if (auto* error = dynamic_cast<ErrorResponse*>(&envelope)) {
        reply.status = utf8Of(error->getStatusMessage());
        reply.message = utf8Of(error->getDetail());
    } else if (auto* needed = dynamic_cast<PrintAuthNeededResponse*>(&envelope)) {
        reply.batch = utf8Of(needed->getBatch());
    } else if (auto* hello = dynamic_cast<HelloResponse*>(&envelope)) {
        reply.seq = utf8Of(hello->getSeq());
        reply.serverName = utf8Of(hello->serverName);
        reply.needsPwd = hello->needsPwd;
        reply.canSavePwd = hello->canSavePwd;
        reply.formats = hello->getFormatAttributes().size();
    } else if (auto* list = dynamic_cast<PrinterListResponse*>(&envelope)) {
        reply.printers = list->getPrinters();
        reply.serverName = utf8Of(list->serverName);
        reply.formats = list->getFormatAttributes().size();
    }
    m_replies.push_back(std::move(reply));
    return nullptr;
}

std::unique_ptr<DataSource> RequestClient::processException(const AppException& error)
{
    Reply reply;
    reply.type = "unreadable";
    reply.status = utf8Of(error.codeText);
    m_replies.push_back(std::move(reply));
    return nullptr;
}

} // namespace pelrano::testing
