#include "server/client/connection_response_manager.h"

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "framework/windows/c_idle_alert.h"
#include "server/client/pelrano_server.h"
#include "server/client/talker.h"
#include "server/wire/envelope.h"
#include "server/wire/error_response.h"
#include "server/wire/hello_response.h"
#include "server/wire/peer_identity.h"
#include "server/wire/peer_records.h"
#include "server/wire/print_request.h"
#include "server/wire/printer_list_envelopes.h"

namespace pelrano {

namespace {

// Servers of the server's own app code (kServerAppCode) are held to the version rule.
constexpr double kOldestServer = 2.5;
constexpr double kWarnedServer = 2.6;

EnvelopeFactory makeClientReplyFactory()
{
    EnvelopeFactory factory = EnvelopeFactory::withReplies();
    factory.registerType("features", [] { return std::make_unique<HelloResponse>("features"); });
    factory.registerType("printerList", [] { return std::make_unique<PrinterListResponse>(); });
    factory.registerType("npAuth", [] { return std::make_unique<PrintAuthNeededResponse>(); });
    return factory;
}

// Whether an error reply refuses a request type: status 107, or the English detail.
bool refusesRequestType(const ErrorResponse& reply)
{
    return reply.getStatusMessage().toInt() == kErrInvalidRequestType ||
           reply.getDetail() == AppLanguage::lookup("ERR_INVALID_REQUEST_TYPE", true);
}

} // namespace

const EnvelopeFactory& clientReplyFactory()
{
    static const EnvelopeFactory factory = makeClientReplyFactory();
    return factory;
}

void ResponseManager::prepareRequest(RequestEnvelope& request, PeerFlags& peer)
{
    // The model checked here is the server's: it is no client app to record.
    const PeerRecordingPause notAClient;
    request.checkPeerApp(peerModel, peerSeq, request.getBodyData(), peer);
    if (!password.isEmpty())
        request.makeAuthDigest(peerSeq, password, peerModel);
}

void ResponseManager::checkHello(HelloResponse& hello, PelranoServer* server, PeerFlags& peer,
                                 const std::function<void(const UString&)>& alert)
{
    peer.lastPeerEnvelopeVersion = hello.getVersion();
    peerSeq = hello.getSeq();
    peerModel = hello.getModel();
    if (server != nullptr) {
        if (hello.needsPwd)
            server->setTokenProtected(hello.canSavePwd);
        if (!hello.serverName.isEmpty())
            server->setPath(hello.serverName);
        if (!hello.getFormatAttributes().empty())
            server->buildFormatAttributes(hello.getFormatAttributes());
    }
    // The model is split here without the peer check's parse, which raises for a model
    // without a version and records the app as a client.
    UString code;
    UString versionText;
    peerModel.getField(code, u'/', 0);
    peerModel.getField(versionText, u'/', 1);
    if (code != kServerAppCode)
        return;
    const double version = versionNumber(versionText);
    if (version < kOldestServer) {
        const UString& text = AppLanguage::lookup("UPGRADE_PELRANO");
        alert(text);
        throwAppException(AppException(kErrUpgradeServer, text));
    }
    if (server != nullptr && !server->upgradeWarned && version < kWarnedServer) {
        server->upgradeWarned = true;
        alert(AppLanguage::lookup("UPGRADE_PELRANO"));
    }
}

ConnectionResponseManager::ConnectionResponseManager(ClientExchangeServices services)
    : EnvelopeManager(clientReplyFactory(), services.openTempFile, services.limits),
      m_services(std::move(services))
{
    m_talker = std::make_unique<TalkerTCP>(*this, m_services.loop);
    m_talker->setLogger(m_services.logger);
    m_talker->setTimeout(m_services.timeoutSeconds);
}

ConnectionResponseManager::~ConnectionResponseManager()
{
    m_deleteOnClose = false;
    m_talker.reset();
}

void ConnectionResponseManager::sendRequest(std::unique_ptr<RequestEnvelope> request, const UString& host,
                                            std::uint16_t port, const UString& password)
{
    m_pendingRequest = std::move(request);
    try {
        connect(host, port, password);
    } catch (const CException& failure) {
        processException(AppException(failure));
        m_deleteOnClose = true;
        closeConnection();
    }
}

void ConnectionResponseManager::connect(const UString& host, std::uint16_t port, const UString& password)
{
    m_responseManager.password = password;
    m_deleteOnClose = true;
    m_talker->connect(host, port);
}

void ConnectionResponseManager::reset()
{
    EnvelopeManager::reset();
    if (m_deleteOnClose)
        delete this; // the manager owns itself from sendRequest on
}

void ConnectionResponseManager::closeConnection()
{
    m_talker->close();
}

void ConnectionResponseManager::alert(const UString& text) const
{
    if (m_services.alert)
        m_services.alert(text);
    else
        queueIdleAlert(text.toMultiByte(kCodePageUTF8));
}

std::unique_ptr<DataSource> ConnectionResponseManager::processEnvelope(EnvelopeCore& envelope)
{
    const UString& type = envelope.getType();
    if (type == "hello" || type == "features") {
        auto* hello = dynamic_cast<HelloResponse*>(&envelope);
        if (hello == nullptr)
            raiseTranslated(kErrInvalidRequestType, "ERR_INVALID_REQUEST_TYPE");
        return type == "hello" ? processHello(*hello) : processFeatures(*hello);
    }
    if (type == "error") {
        auto* reply = dynamic_cast<ErrorResponse*>(&envelope);
        if (reply == nullptr)
            raiseTranslated(kErrInvalidRequestType, "ERR_INVALID_REQUEST_TYPE");
        if (m_pendingRequest && refusesRequestType(*reply))
            return buildRequestData();
        return processError(*reply);
    }
    if (type == "success" || type == "npAuth" || type == "printerList")
        return processResponse(envelope);
    raiseTranslated(kErrInvalidRequestType, "ERR_INVALID_REQUEST_TYPE");
}

std::unique_ptr<DataSource> ConnectionResponseManager::answerHello(HelloResponse& hello,
                                                                   PelranoServer* server, bool mayAskFeatures)
{
    m_responseManager.checkHello(hello, server, peer(), [this](const UString& text) { alert(text); });
    if (mayAskFeatures && peer().peerRequestsFeatures) {
        FeaturesRequest features;
        auto frame = std::make_unique<DataBuffer>();
        features.write(*frame, true, false, {peer(), tempFileOpener()});
        return frame;
    }
    if (hello.needsPwd && m_responseManager.password.isEmpty() &&
        !askPassword(m_responseManager.password, hello.canSavePwd))
        return nullptr;
    return buildRequestData();
}

std::unique_ptr<DataSource> ConnectionResponseManager::afterHello(HelloResponse& hello, PelranoServer* server)
{
    return answerHello(hello, server, true);
}

std::unique_ptr<DataSource> ConnectionResponseManager::afterFeatures(HelloResponse& reply,
                                                                     PelranoServer* server)
{
    return answerHello(reply, server, false);
}

std::unique_ptr<DataSource> ConnectionResponseManager::writeRequest(RequestEnvelope& request)
{
    m_responseManager.prepareRequest(request, peer());
    auto frame = std::make_unique<DataCollection>();
    request.write(*frame, true, peer().peerAcceptsEnciphered, {peer(), tempFileOpener()});
    return frame;
}

std::unique_ptr<DataSource> ConnectionResponseManager::buildRequestData()
{
    // A hello or features reply that comes after the request went has nothing left to send:
    // the exchange ends there.
    if (!m_pendingRequest)
        return nullptr;
    std::unique_ptr<DataSource> frame = writeRequest(*m_pendingRequest);
    m_pendingRequest.reset();
    return frame;
}

} // namespace pelrano
