// Peer app identity: model texts, version numbers, the capability table and the digests of the
// peer check.
#include <algorithm>
#include <cstdlib>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_collection.h"
#include "core/crypto/digest.h"
#include "core/system/log_text.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "core/time/date_time.h"
#include "server/wire/envelope.h"
#include "server/wire/peer_flags.h"
#include "server/wire/peer_identity.h"
#include "server/wire/peer_records.h"
#include "server/wire/protocol_constants.h"

namespace pelrano {

namespace {

void removeLastDot(UString& text)
{
    const std::int64_t dot = text.lastIndexOf(".", -1);
    if (dot >= 0)
        text.remove(dot, dot + 1);
}

const UString& authKeyFor(bool altKeyApp)
{
    return altKeyApp ? protocolConstants().altAuthKeyText() : protocolConstants().authKeyText();
}

} // namespace

void normaliseVersionString(UString& text, bool dropLetter)
{
    if (text.fieldCount(u'.') == 4)
        removeLastDot(text);
    if (text.fieldCount(u'.') == 3)
        removeLastDot(text);
    if (dropLetter && !text.isEmpty() && (text.lastChar() == u'a' || text.lastChar() == u'b'))
        text.removeLastChar();
}

double versionNumber(const UString& versionText)
{
    UString text(versionText);
    normaliseVersionString(text, false);
    return text.toDouble();
}

std::int32_t appIconResourceId(const UString& appCode)
{
    return protocolConstants().iconResourceId(appCode);
}

bool elapsedMoreThan50ms(std::int64_t startMillis, std::int64_t now)
{
    return now - startMillis > 50;
}

bool elapsedMoreThan50ms(std::int64_t startMillis)
{
    return elapsedMoreThan50ms(startMillis, nowMillis());
}

void Envelope::parseModel(UString& appCode, double& version, bool& letterSuffix, const UString& model)
{
    letterSuffix = false;
    appCode.clear();
    model.getField(appCode, u'/', 0);
    UString versionText;
    model.getField(versionText, u'/', 1);
    if (versionText.isEmpty())
        raiseTranslated(kErrRange, "ERR_UNEXPECTED");
    normaliseVersionString(versionText, false);
    char16_t last = versionText.lastChar();
    if (last >= u'a' && last <= u'z' && versionText.length() > 1)
        last = versionText.charAt(versionText.length() - 2);
    letterSuffix = last >= u'A' && last <= u'Z';
    version = versionText.toDouble();
    PeerRecorder* recorder = peerRecorder();
    if (recorder != nullptr && !peerRecordingPaused()) {
        if (!appCode.isEmpty())
            recorder->appCodeSeen(appCode);
        if (!getPlatform().isEmpty())
            recorder->platformSeen(getPlatform());
    }
}

void Envelope::getPeerAppAndVersion(UString& appCode, double& version, bool& letterSuffix)
{
    const UString model(getModel());
    parseModel(appCode, version, letterSuffix, model);
}

bool Envelope::isAltKeyApp(const UString& model)
{
    UString appCode;
    double version = 0;
    bool letterSuffix = false;
    parseModel(appCode, version, letterSuffix, model);
    return appCode == protocolConstants().altKeyAppCode();
}

void Envelope::checkPeerApp(const UString& model, const UString& challenge, DataCollection& body,
                            PeerFlags& peer)
{
    const std::int64_t bodyLength = body.length();
    DataBuffer head;
    if (bodyLength > 0)
        head.appendDLL(body, 0, std::min(bodyLength, kDigestBodyBytes));
    checkPeerApp(model, challenge, bodyLength, head, peer);
}

void Envelope::checkPeerApp(const UString& model, const UString& challenge, std::int64_t bodyLength,
                            DataBuffer& bodyHead, PeerFlags& peer)
{
    UString appCode;
    double version = 0;
    bool letterSuffix = false;
    parseModel(appCode, version, letterSuffix, model);
    if (version <= 0)
        throwAppException(AppException(kErrUnexpected, "unknown vers"));
    const AppCapabilities* app = protocolConstants().findApp(appCode);
    if (app == nullptr) {
        if (markUpgradeCheckAsked()) {
            if (PeerRecorder* recorder = peerRecorder())
                recorder->updateCheckWanted();
        }
        throwAppException(AppException(kErrUnexpected, "unknown app. Pelrano upgrade required"));
    }
    if (!peer.peerSentFeatures) {
        peer.peerAcceptsEnciphered = app->enciphered.holdsFor(version);
        peer.peerAcceptsCompressed = app->compressed.holdsFor(version);
        peer.peerAllAttributeTypes = app->allAttributeTypes.holdsFor(version);
        peer.peerUsesUTF8 = false;
    }
    UString line("Model:");
    line += escapeForLog(appCode);
    line += " version:";
    line.appendDouble(version, 2);
    line += peer.peerAcceptsCompressed ? " z:Y" : " z:N";
    logCoreSourceLine(peer.logSource, "Model", line);

    if (getId().isEmpty())
        raiseTranslated(kErrUnexpected, "ERR_UNEXPECTED");
    const bool altKeyApp = appCode == protocolConstants().altKeyAppCode();
    UString text(getId());
    text += authKeyFor(altKeyApp);
    text += challenge;
    text += bodyLength;
    if (altKeyApp)
        text.appendDouble(version, 3);
    if (bodyLength > 0) {
        UString bodyDigest;
        MD5HexOfBytes(bodyDigest, bodyHead.data(), bodyHead.length());
        text += bodyDigest;
    }
    UString digest;
    text.md5Hex(digest);
    setSeq(digest);
}

void Envelope::makeAuthDigest(const UString& challenge, const UString& password, const UString& model)
{
    if (password.isEmpty())
        raiseTranslated(kErrUnexpected, "ERR_UNEXPECTED");
    UString text(password);
    text += authKeyFor(isAltKeyApp(model));
    text += challenge;
    UString digest;
    text.md5Hex(digest);
    setTs(digest);
}

} // namespace pelrano
