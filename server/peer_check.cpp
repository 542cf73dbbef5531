// The peer check of the request manager: whether a request comes from a client app that knows
// this conversation's hello seq value (and the server password), and what it leaves behind
// about the peer.
#include "core/crypto/secret_compare.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "server/envelope.h"
#include "server/peer_records.h"
#include "server/protocol_constants.h"
#include "server/request_manager.h"
#include "server/version_gate.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

constexpr std::int32_t kErrPassword = kErrInvalidPassword;

[[noreturn]] void refuse(std::int32_t code, const char* key)
{
    throwAppException(AppException(code, AppLanguage::lookup(key)));
}

} // namespace

void RequestManager::checkHello(Envelope& request, bool checkPassword)
{
    Envelope reference("");
    peer().lastPeerEnvelopeVersion = request.getVersion();
    reference.setId(request.getId());
    UString appCode;
    double version = 0;
    bool upperCase = false;
    {
        // The app's code and platform are recorded only once the request has passed.
        const PeerRecordingPause pause;
        reference.checkPeerApp(request.getModel(), m_helloSeq, request.getBodyData(), peer());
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
