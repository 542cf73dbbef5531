#pragma once

#include <cstdint>

#include "core/mime/mime_charset.h"
#include "server/wire/envelope_core.h"

namespace pelrano {

// The platform name the apps know servers by: the "plat" every envelope of the server carries.
inline constexpr const char* kServerPlatform = "Windows";
// The server's own app code and version: its "model" is the code, "/" and the version.
inline constexpr const char* kServerAppCode = "pel";
inline constexpr const char* kServerVersion = "3.2.0.7";

class DataBuffer;
class DataCollection;

// The peer header that every envelope of a conversation carries: who sent it (model, platform,
// system version), the sender's run id, the fixed info line, the authentication value "seq",
// the password digest "ts" and the sender's feature letters "fet". Written into every
// outgoing envelope, read from every received one, kept for the peer check.
//
// Written elements, in order, each without white space between: "seq" (always, also empty),
// "info" (UTF-8), "ts" (when set), "model" and "model2" (the program's own model text
// pel/3.2.0.7), "os", "plat", "fet" (when "seq" is set or alwaysSendFeatures; the letters
// U Z P R I and C while the cipher works), "lang" (when set), "id".
// Read elements: "id", "seq", "plat", "os", "info", "ts", "model"/"model2" (the later wins),
// "bnm", "afh", "ipl", "fet"; any other name goes to EnvelopeCore. A non-empty "seq" switches
// the reading peer's peerSentFeatures off; "fet" sets its flags from the letters.
//
// The peer identity operations (model parse, peer check, digests) are in peer_identity.cpp.
class Envelope : public EnvelopeCore {
public:
    explicit Envelope(const char* type);
    ~Envelope() override = default;

    void writeElements(DataSource& out, const PeerFlags& peer) override;
    bool readElement(const UString& name, const UString& text) override;
    // True when a "version" or "envVersion" with a non-zero number was read.
    bool isValid() const override { return getVersion() != 0; }

    // Whether the received feature letters contain the text (case-sensitive).
    bool hasFeature(const char* text) const;
    const UString& getOS() const { return m_os; }
    const UString& getPlatform() const { return m_plat; }
    // out := the program's own model text "pel/3.2.0.7". Returns out.
    static UString& getModel2Text(UString& out);

    // The 8-bit setters read UTF-8 when the bytes are UTF-8, else one byte per character.
    void setModel(const char* text) { m_model = text; }
    const UString& getModel() const { return m_model; }
    void setLang(const char* text) { m_lang = text; }
    const UString& getLang() const { return m_lang; }
    void setBnm(const char* text) { m_bnm = text; }
    const UString& getBnm() const { return m_bnm; }
    void setAfh(const char* text) { m_afh = text; }
    const UString& getAfh() const { return m_afh; }
    void setIpl(std::int32_t value) { m_ipl = value; }
    std::int32_t getIpl() const { return m_ipl; }
    void setInfo(const char* text) { m_info = text; }
    const UString& getInfo() const { return m_info; }
    void setSeq(const UString& text) { m_seq = text; }
    const UString& getSeq() const { return m_seq; }
    void setTs(const UString& text) { m_ts = text; }
    const UString& getTs() const { return m_ts; }
    const UString& getId() const { return m_id; }
    void setId(const UString& text) { m_id = text; }
    const UString& getFeatures() const { return m_fet; }
    void setAlwaysSendFeatures(bool on) { m_alwaysSendFeatures = on; }

    // The encoded text form, for names that must survive a peer that does not read UTF-8:
    // the plain text while the peer uses UTF-8 or the text is tagged 0; otherwise the charset
    // name ("UTF-8" for 65001, "us-ascii" else), "$", and for a peer of envelope version 2
    // "base64", "$" and the Base64 of the text's bytes (after a UTF-8 byte-order mark), for
    // an older peer the text itself.
    static void writeBase64Element(DataSource& out, const char* name, const UString& text,
                                   const PeerFlags& peer);
    // Reads every form writeBase64Element writes; "base64$" alone reads as "us-ascii$base64$".
    // Malformed Base64 never fails (characters outside the alphabet count as 0). With
    // `refuseNul` (names and paths), decoded bytes holding a NUL raise AppException
    // kErrUnexpected (translated "ERR_UNEXPECTED"): the text would otherwise end there, cut
    // short.
    static UString& readEncodedText(UString& out, const UString& received, const PeerFlags& peer,
                                    bool refuseNul = false);

    // --- Peer identity (peer_identity.cpp) ------------------------------------------
    // Splits a model text "code/version[/...]" into the app code, the version number (see
    // versionNumber) and the letter-suffix flag, and records the app code and this
    // envelope's platform with the peer recorder. No version part raises kErrRange (translated
    // "ERR_UNEXPECTED") before anything is recorded.
    void parseModel(UString& appCode, double& version, bool& letterSuffix, const UString& model);
    void getPeerAppAndVersion(UString& appCode, double& version, bool& letterSuffix);
    // Whether the model's app code is the alternate-key app's (parses the model first).
    bool isAltKeyApp(const UString& model);
    // The peer app check on a fresh envelope that holds the request's id: refuses a version
    // of 0 or less (kErrUnexpected "unknown vers") and an app the capability table does not list
    // (kErrUnexpected "unknown app. Pelrano upgrade required", asking once per run for an update
    // check); when the peer sent no feature letters, sets its flags from the table and clears
    // peerUsesUTF8; logs the model; then stores the request digest in "seq":
    //   MD5 hex of id, auth key text (alternate for the alternate-key app), challenge, body
    //   length in decimal, [the version with three decimals, alternate-key app only],
    //   [MD5 hex of the body's first min(length, 30) bytes, when the body is not empty].
    // An empty id raises kErrUnexpected (translated "ERR_UNEXPECTED").
    void checkPeerApp(const UString& model, const UString& challenge, DataCollection& body, PeerFlags& peer);
    // The same for a body known by its length and its first bytes (kDigestBodyBytes, or all of
    // a shorter body): a frame's head can be checked before its body has arrived.
    void checkPeerApp(const UString& model, const UString& challenge, std::int64_t bodyLength,
                      DataBuffer& bodyHead, PeerFlags& peer);
    // The body bytes the request digest covers.
    static constexpr std::int64_t kDigestBodyBytes = 30;
    // "ts" := MD5 hex of the password, the auth key text chosen by the model, the challenge.
    // An empty password raises kErrUnexpected (translated "ERR_UNEXPECTED").
    void makeAuthDigest(const UString& challenge, const UString& password, const UString& model);

private:
    UString m_id;
    UString m_info;
    UString m_seq;
    UString m_ts;
    UString m_model;
    UString m_lang;
    UString m_bnm;
    UString m_afh;
    UString m_os;
    UString m_plat;
    std::int32_t m_ipl = 0;
    bool m_alwaysSendFeatures = false;
    UString m_fet;
};

// The run id every envelope of this run carries: the lowercase MD5 hex of a seed made once
// per run (a secure random number, the low 32 bits of the current time in milliseconds since
// 1904, another random number, the protocol's id-seed suffix).
const UString& envelopeRunId();

} // namespace pelrano
