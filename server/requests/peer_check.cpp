// The peer check of the request manager: whether a request comes from a client app that knows
// this conversation's hello seq value (and the server password), and what it leaves behind
// about the peer.
#include <algorithm>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/crypto/secret_compare.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "server/requests/request_manager.h"
#include "server/requests/version_gate.h"
#include "server/wire/envelope.h"
#include "server/wire/peer_records.h"
#include "server/wire/protocol_constants.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

constexpr std::int32_t kErrPassword = kErrInvalidPassword;

[[noreturn]] void refuse(std::int32_t code, const char* key)
{
    throwAppException(AppException(code, AppLanguage::lookup(key)));
}

} // namespace

void RequestManager::checkKeys(Envelope& request, bool checkPassword, std::int64_t bodyLength,
                               DataBuffer& bodyHead, PeerFlags& peerFlags)
{
    Envelope reference("");
    reference.setId(request.getId());
    reference.checkPeerApp(request.getModel(), m_helloSeq, bodyLength, bodyHead, peerFlags);
    if (!sameSecretText(request.getSeq(), reference.getSeq()))
        refuse(kErrPeerRefused, "ERR_INVALID_AUTH_KEY");
    if (request.getInfo() != protocolConstants().infoLine())
        refuse(kErrPeerRefused, "ERR_INVALID_INFO");
    Preferences& settings = m_services.settings;
    if (checkPassword && !settings.password.isEmpty()) {
        reference.makeAuthDigest(m_helloSeq, settings.password, request.getModel());
        if (!sameSecretText(request.getTs(), reference.getTs()))
            refuse(kErrPassword, "ERR_INVALID_PASSWORD");
        m_passwordProven = true;
    }
}

void RequestManager::checkHello(Envelope& request, bool checkPassword)
{
    peer().lastPeerEnvelopeVersion = request.getVersion();
    UString appCode;
    double version = 0;
    bool upperCase = false;
    {
        // The app's code and platform are recorded only once the request has passed.
        const PeerRecordingPause pause;
        DataCollection& body = request.getBodyData();
        const std::int64_t bodyLength = body.length();
        DataBuffer head;
        if (bodyLength > 0)
            head.appendDLL(body, 0, std::min(bodyLength, Envelope::kDigestBodyBytes));
        checkKeys(request, checkPassword, bodyLength, head, peer());
        request.getPeerAppAndVersion(appCode, version, upperCase);
    }
    if (PeerRecorder* recorder = peerRecorder()) {
        recorder->appCodeSeen(appCode);
        if (!request.getPlatform().isEmpty())
            recorder->platformSeen(request.getPlatform());
    }
    if (request.getType() == "printerList")
        return;
    Versions* gate = m_services.versions;
    if (gate != nullptr) {
        const std::string type = request.getType().toMultiByte(kCodePageUTF8);
        gate->checkClientAppVersion(appCode, version, request.getBnm(), upperCase, type.c_str());
    }
    if (gate != nullptr && !gate->recordClientApp())
        return;
    Preferences& settings = m_services.settings;
    settings.lastKnownAppHelloTime = settings.now();
    if (settings.testFlag(PreferencesFlag::knownClientAppSeen) == 0 &&
        protocolConstants().isKnownApp(appCode)) {
        settings.setFlag(PreferencesFlag::knownClientAppSeen, 1);
        // save() logs why it failed; the flag holds for this run and is saved with the next save.
        static_cast<void>(settings.save());
    }
}

} // namespace pelrano
