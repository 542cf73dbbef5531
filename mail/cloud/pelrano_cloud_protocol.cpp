#include "mail/cloud/pelrano_cloud_protocol.h"

#include <string>
#include <string_view>
#include <utility>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/bytes/data_file_source.h"
#include "core/crypto/aes_cipher.h"
#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/string_list.h"
#include "mail/cloud/cloud_relay_actions.h"
#include "mail/cloud/cloud_replies.h"
#include "net/http/c_mime_header.h"
#include "net/http/http_message.h"
#include "net/http/http_request.h"
#include "net/protocol/file_system_jobs.h"
#include "platform/event_loop.h"
#include "server/wire/protocol_constants.h"
#include "settings/network_server.h"

namespace pelrano {

namespace {

constexpr std::int32_t kCloudSuccess = 100;
constexpr std::int32_t kCloudLoginRefused = 101;

[[noreturn]] void raiseMissingCloudConstant(const char* name)
{
    UString text = "The cloud relay service is not configured: no ";
    text += name;
    throwAppException(AppException(kErrUnexpected, text, "cloudRelayService"));
}

// The body bound of a step's reply.
std::int64_t cloudReplyBound(const CloudRelayService& service, std::int32_t step)
{
    if (step == kCloudDirList)
        return service.maxListingBytes;
    if (step == kCloudGetFile)
        return service.maxFileBytes;
    return PelranoCloudProtocol::kMaxCloudOtherReplyBytes;
}

// Refuses a reply whose announced body is past the bound before the body is decoded.
void checkAnnouncedCloudLength(const CMIMEHeader& header, std::int64_t bound)
{
    UString announced;
    header.getDecodedField(announced, "Content-Length", false);
    announced.trim();
    if (announced.isEmpty())
        return;
    const std::string digits = utf8Of(announced);
    const bool tooLong = digits.size() > 18 || !announced.isAllDigits() || std::stoll(digits) > bound;
    if (tooLong)
        throwAppException(AppException(kErrInvalidFormat, "Cloud reply too large", "processResponse"));
}

} // namespace

CloudRelayService cloudRelayServiceFromConstants(const ProtocolConstants& constants,
                                                 const ServerLimits& limits)
{
    CloudRelayService service;
    service.maxListingBytes = limits.cloudListingBytes;
    service.maxFileBytes = limits.cloudFileBytes;
    const std::u16string host = constants.cloudHost().text();
    if (host.empty())
        raiseMissingCloudConstant("cloudHost");
    if (constants.cloudRequestAddress().isEmpty())
        raiseMissingCloudConstant("cloudRequestAddress");
    const std::size_t colon = host.rfind(u':');
    if (colon != std::u16string::npos && host.find(u']', colon) == std::u16string::npos) {
        service.host = UString(host.substr(0, colon).c_str());
        service.port = UString(host.substr(colon + 1).c_str()).toLong();
        if (service.port <= 0 || service.port > 65535)
            raiseMissingCloudConstant("valid port in cloudHost");
    } else {
        service.host = constants.cloudHost();
    }
    service.requestAddress = constants.cloudRequestAddress();
    service.signatureText = constants.cloudSignature();
    service.timeFactor = constants.cloudTimeFactor();
    return service;
}

CloudMaskedLog::CloudMaskedLog(Logger* target, const CloudRelayService& service) : m_target(target)
{
    if (target != nullptr)
        setDebug(target->isDebug());
    for (const UString* secret : {&service.host, &service.requestAddress}) {
        if (!secret->isEmpty())
            m_secrets.push_back(*secret);
    }
}

UString CloudMaskedLog::masked(const UString& text) const
{
    UString out = text;
    for (const UString& secret : m_secrets)
        out.replaceAll(secret, UString("****"), false);
    return out;
}

void CloudMaskedLog::log(const UString& text)
{
    if (m_target != nullptr)
        m_target->log(masked(text));
}

void CloudMaskedLog::logVerbose(const UString& text)
{
    if (m_target != nullptr)
        m_target->logVerbose(masked(text));
}

PelranoCloudProtocol::PelranoCloudProtocol(EventLoop& loop, Logger* log, CloudRelayService service,
                                           CloudRelayActions& actions)
    : CloudMaskedLogHolder(log, service),
      HTTPFileSystemProtocol(loop, log != nullptr ? &m_maskedLog : nullptr), m_service(std::move(service)),
      m_actions(actions)
{
    setServer(m_service.host.text8(), m_service.port, m_service.tls, false);
}

PelranoCloudProtocol::~PelranoCloudProtocol() = default;

CloudRequestContext PelranoCloudProtocol::requestContext() const
{
    CloudRequestContext context;
    context.userName = m_accountUser;
    context.passDigest = m_passDigest;
    context.requestAddress = m_requestAddress;
    context.host = getHost();
    context.checkMinutes = m_actions.checkMinutes();
    context.signatureText = m_service.signatureText;
    context.timeFactor = m_service.timeFactor;
    return context;
}

void PelranoCloudProtocol::handleData(const char* bytes, std::int32_t count)
{
    showReceivingStatus(kCloudGetFile);
    HTTPFileSystemProtocol::handleData(bytes, count);
}

void PelranoCloudProtocol::handleConnected()
{
    const LifeWatch life = lifeWatch();
    HTTPFileSystemProtocol::handleConnected();
    if (life.ended())
        return;
    showSendingStatus(kCloudSendFile);
}

void PelranoCloudProtocol::dataPreviewText(UString& out, DataSource& /*data*/)
{
    // The request's URL holds the account's values and the signature: the log never shows it.
    out = "sendData";
}

void PelranoCloudProtocol::requestLogin(const char* userName, const char* password)
{
    m_requestAddress = m_service.requestAddress;
    m_accountUser = UString(userName);
    m_passPhrase = UString(password);
    m_passDigest = cloudPassDigest(m_passPhrase, m_requestAddress);
    loggedIn(true);
}

void PelranoCloudProtocol::sendCloudRequest(std::unique_ptr<HTTPRequest> request)
{
    const char* setting = request->step == kCloudDirList   ? "cloud-listing-bytes"
                          : request->step == kCloudGetFile ? "cloud-file-bytes"
                                                           : nullptr;
    boundReplyBy(cloudReplyBound(m_service, request->step), setting);
    sendHTTPRequest(std::move(request), kFileRequestResponses, 0);
}

void PelranoCloudProtocol::sendAction(std::int32_t step, const UString& path)
{
    sendCloudRequest(buildCloudRequest(requestContext(), step, path));
}

void PelranoCloudProtocol::requestDirectoryListing(const UString& path)
{
    sendAction(kCloudDirList, path);
}

void PelranoCloudProtocol::requestGetFile(const UString& path, DataSource* /*target*/)
{
    sendAction(kCloudGetFile, path);
}

void PelranoCloudProtocol::requestSendFile(const UString& path, DataCollection& data, std::int64_t /*value*/)
{
    DataBuffer enciphered;
    encryptDataSource(enciphered, data, utf8Of(m_passPhrase).c_str());
    std::unique_ptr<HTTPRequest> request = buildCloudRequest(requestContext(), kCloudSendFile, path);
    request->body.clear();
    request->body.appendSource(enciphered);
    sendCloudRequest(std::move(request));
}

void PelranoCloudProtocol::requestCreateDirectory(const UString& path)
{
    sendAction(kCloudCreateDir, path);
}

void PelranoCloudProtocol::requestDeleteDirectory(const UString& path)
{
    sendAction(kCloudDeleteDir, path);
}

void PelranoCloudProtocol::requestDeleteFile(const UString& path)
{
    sendAction(kCloudDeleteFile, path);
}

void PelranoCloudProtocol::requestRenameDirectory(const UString& /*path*/, const UString& /*newName*/)
{
    notImplemented("requestRenameDirectory");
}

void PelranoCloudProtocol::requestRenameFile(const UString& /*path*/, const UString& /*newName*/)
{
    notImplemented("requestRenameFile");
}

bool PelranoCloudProtocol::processFileResponse(std::int32_t step, const UString& /*status*/,
                                               DataSource& response)
{
    const LifeWatch life = lifeWatch();
    CMIMEHeader header;
    parseHTTPHeader(header, response);
    UString items;
    header.getDecodedField(items, "Pragma", false);
    if (!items.isEmpty() && applyCloudActionItems(items, m_actions)) {
        // The relays were switched off, which may have deleted this protocol.
        if (!life.ended()) {
            log("processActionCode");
            endRunAfterRelaysOff();
        }
        return false;
    }
    UString result;
    header.getDecodedField(result, "Importance", false);
    const std::int32_t code = result.toLong();
    if (code != kCloudSuccess) {
        reportServerError(code);
        return false;
    }
    // Completing a request may end the run, and with it this protocol.
    completeWhileInactive([&] { completeStep(step, header, response); });
    return true;
}

void PelranoCloudProtocol::completeStep(std::int32_t step, const CMIMEHeader& header, DataSource& response)
{
    if (step < kCloudDirList || step > kCloudDeleteFile)
        throwAppException(AppException(kErrUnexpected, "processResponse", ""));
    checkAnnouncedCloudLength(header, cloudReplyBound(m_service, step));
    if (step == kCloudGetFile) {
        // The enciphered file is read where the reply lies (a large one in its spool file) and
        // deciphered into memory once: the plain file is the only copy, handed to the job.
        DataFileSource spooled;
        DataBuffer plain;
        decipherCloudFile(plain, fileReplyBody(spooled, response), m_passPhrase, m_service.maxFileBytes);
        completedGetFile(plain);
        return;
    }
    DataBuffer body;
    extractHTTPBody(body, response);
    switch (step) {
    case kCloudDirList: {
        FileDetailsList files;
        StringList noFolders;
        // The current job chooses, as the listing is read, which files the listing keeps.
        parseCloudListing(files, body, m_service.maxListingBytes,
                          [this](std::u16string_view name, std::int64_t size, double modificationTime) {
                              return getCurrentFileSystemJob().keepListedFile(name, size, modificationTime);
                          });
        completedDirectoryListing(files, noFolders);
        break;
    }
    case kCloudSendFile: {
        FileDetails stored = cloudSendResult(body);
        completedSendFile(stored);
        break;
    }
    case kCloudCreateDir:
        completedCreateDirectory();
        break;
    case kCloudDeleteDir:
        completedDeleteDirectory();
        break;
    default:
        completedDeleteFile();
        break;
    }
}

void PelranoCloudProtocol::reportServerError(std::int32_t code)
{
    const LifeWatch life = lifeWatch();
    UString text = "PLCloud Server error:";
    text += code;
    if (code < kCloudSuccess) {
        reportStatus(text);
        if (life.ended())
            return;
        m_actions.disableRelays();
        if (!life.ended())
            endRunAfterRelaysOff();
        return;
    }
    if (code == kCloudLoginRefused) {
        const UString service = AppLanguage::lookup("NETWORK_TYPE_PELRANO_CLOUD");
        text = AppLanguage::lookup("PELRANO_CLOUD_AUTH_FAILED_SERVER");
        text.replaceAll("^0", service, false);
        text.replaceAll("^1", service, false);
        // Without a help page the text ends with its sentence.
        if (m_service.helpAddress.isEmpty()) {
            text.replaceAll("\r\n^2", "", false);
            text.replaceAll("\n^2", "", false);
        }
        text.replaceAll("^2", m_service.helpAddress, false);
    }
    fail(text, text);
}

void PelranoCloudProtocol::endRunAfterRelaysOff()
{
    // Stopping the relay manager deletes the protocols it runs; one that another owner runs (the
    // account's removal) would otherwise wait for ever. Its run ends quietly: what happened is
    // already the status.
    abort();
}

void registerCloudRelayProtocol(CloudRelayActions& actions, const ServerLimits& limits,
                                const UString& helpAddress)
{
    registerFileSystemProtocolMaker(
        NetworkServer::kKindCloudRelay,
        [&actions, limits, helpAddress](EventLoop& loop, Logger& log, NetworkServer& /*server*/) {
            CloudRelayService service = cloudRelayServiceFromConstants(protocolConstants(), limits);
            service.helpAddress = helpAddress;
            return std::make_unique<PelranoCloudProtocol>(loop, &log, std::move(service), actions);
        });
}

DeletePelranoCloudAccountAccessor::DeletePelranoCloudAccountAccessor(EventLoop& loop,
                                                                     std::unique_ptr<NetworkServer> server,
                                                                     CloudAccountDeleted done)
    : FileSystemAccessor(loop, *server, nullptr), m_ownServer(std::move(server)), m_done(std::move(done))
{
}

DeletePelranoCloudAccountAccessor::~DeletePelranoCloudAccountAccessor() = default;

void DeletePelranoCloudAccountAccessor::showError(const UString& text)
{
    if (m_reason.isEmpty())
        m_reason = text;
    FileSystemAccessor::showError(text);
}

void DeletePelranoCloudAccountAccessor::reportError(const UString& message, const AppException* error)
{
    if (m_reason.isEmpty())
        m_reason = message;
    FileSystemAccessor::reportError(message, error);
}

void DeletePelranoCloudAccountAccessor::runCompleted()
{
    FileSystemAccessor::runCompleted();
    finish(true);
}

void DeletePelranoCloudAccountAccessor::runEndedEarly()
{
    FileSystemAccessor::runEndedEarly();
    finish(false);
}

void DeletePelranoCloudAccountAccessor::refused()
{
    if (m_done)
        m_done(false, m_reason);
    m_done = nullptr;
}

void DeletePelranoCloudAccountAccessor::finish(bool deleted)
{
    // The run's end is reported from inside the engine's own notification: the accessor goes,
    // and the caller hears of it, once that has unwound.
    if (m_disposing)
        return;
    m_disposing = true;
    loop().post([this, deleted] {
        const CloudAccountDeleted done = std::move(m_done);
        const UString reason =
            m_reason.isEmpty() && !deleted ? UString("The cloud relay run ended early") : m_reason;
        delete this;
        if (done)
            done(deleted, reason);
    });
}

void deleteCloudAccount(EventLoop& loop, const NetworkServer& server, CloudAccountDeleted done)
{
    DeletePelranoCloudAccountAccessor* accessor = nullptr;
    try {
        accessor = new DeletePelranoCloudAccountAccessor(loop, std::make_unique<NetworkServer>(server), done);
        if (!accessor->runJob(std::make_unique<DeleteDirectoryJob>("/"))) {
            accessor->refused();
            delete accessor;
        }
    } catch (const CException& error) {
        delete accessor;
        if (done) {
            const auto* app = dynamic_cast<const AppException*>(&error);
            done(false, app != nullptr ? app->message : UString("The cloud relay run could not start"));
        }
    }
}

} // namespace pelrano
