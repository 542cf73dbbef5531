#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/text/ustring.h"

namespace pelrano {

// One column of the capability table: a fixed value or a threshold on the app's version
// number ("above" strictly greater, "from" greater or equal).
struct CapabilityRule {
    enum class Kind { Off, On, Above, From };
    Kind kind = Kind::Off;
    double threshold = 0;

    bool holdsFor(double version) const;
};

// What the server knows of one client app: its code (matched exactly) and what its versions
// take when the app lists no feature letters.
struct AppCapabilities {
    UString code;
    CapabilityRule enciphered;
    CapabilityRule compressed;
    CapabilityRule allAttributeTypes;
};

struct AppIconEntry {
    UString code;
    std::int32_t resourceId = 0;
};

// The constants that the server and the apps share and that no code holds: the info line, the
// two auth key texts, the stored text of the run-time envelope keys, the request-check and
// id-seed suffixes, the alternate-key app, the capability table and the app icon table.
//
// They come from the data file "text/envelope_protocol.txt" embedded from resources/, and a
// file of the same form in the settings folder may override them. The form: UTF-8 lines of a
// name, a TAB and the value; "cap" lines carry the app code and the three rules ("on", "off",
// ">2.224" above, ">=2.7" from), "icon" lines the app code and the picture number, "known"
// lines the code of a known client app (the built-in ones come from "text/known_apps.txt");
// empty lines and lines starting with "#" are skipped. In an override file a named entry
// replaces the built-in one, and any "cap", "icon" or "known" line replaces the whole built-in
// table of its kind.
//
// Values are secrets of the protocol: nothing here logs them, and errors name the line number
// only. Program-wide, installed at start-up on the main thread before connections exist.
class ProtocolConstants {
public:
    // The built-in constants. Raises AppException kErrUnexpected when the embedded file is
    // missing or malformed.
    static ProtocolConstants builtIn();

    // Reads lines of the form above into this object. With tablesReplace set, the first "cap"
    // (or "icon") line empties that table before it is added to. A malformed line raises
    // AppException kErrUnexpected "Envelope protocol constants: bad line <n>" and leaves the
    // object as it was.
    void load(std::string_view text, bool tablesReplace);
    // Loads an override file; false (nothing changed) when it does not exist. A malformed
    // file raises as load does.
    [[nodiscard]] bool loadOverrideFile(const UString& path);

    const UString& infoLine() const { return m_infoLine; }
    const UString& authKeyText() const { return m_authKeyText; }
    const UString& altAuthKeyText() const { return m_altAuthKeyText; }
    // The stored encoded text of the run-time envelope keys (see envelope_keys.h).
    const UString& envelopeKeySource() const { return m_envelopeKeySource; }
    const UString& requestCheckSuffix() const { return m_requestCheckSuffix; }
    const UString& idSeedSuffix() const { return m_idSeedSuffix; }
    const UString& altKeyAppCode() const { return m_altKeyAppCode; }
    // The relay payload's pass phrase and Base64 alphabet ("relayPassPhrase", "relayAlphabet"),
    // both relays' (see mail/relay/relay_payload.h); empty when the file has none.
    const UString& relayPassPhrase() const { return m_relayPassPhrase; }
    const UString& relayAlphabet() const { return m_relayAlphabet; }
    // The cloud relay service: its host ("cloudHost") and request address ("cloudRequestAddress"),
    // empty when no service is configured; the 42-character signature text ("cloudSignature")
    // and the time factor ("cloudTimeFactor", a finite number) of every request's signature.
    const UString& cloudHost() const { return m_cloudHost; }
    const UString& cloudRequestAddress() const { return m_cloudRequestAddress; }
    const UString& cloudSignature() const { return m_cloudSignature; }
    double cloudTimeFactor() const { return m_cloudTimeFactor; }
    const std::vector<AppCapabilities>& capabilities() const { return m_capabilities; }
    const std::vector<AppIconEntry>& icons() const { return m_icons; }

    // The row of an app code, or null for an unlisted app.
    const AppCapabilities* findApp(const UString& code) const;
    // Whether the code is one of the known client apps (the product's own and its family's),
    // whose first request marks the settings (PreferencesFlag::knownClientAppSeen).
    bool isKnownApp(const UString& code) const;
    // The picture number of the first icon row with that code; 0 for none.
    std::int32_t iconResourceId(const UString& code) const;

    // Fixes the 8-bit forms of every text (UString::fixEightBitForms): the constants in force
    // are read by the loop and the workers alike, and no read may change them.
    void fixEightBitForms();

private:
    UString m_infoLine;
    UString m_authKeyText;
    UString m_altAuthKeyText;
    UString m_envelopeKeySource;
    UString m_requestCheckSuffix;
    UString m_idSeedSuffix;
    UString m_altKeyAppCode;
    UString m_relayPassPhrase;
    UString m_relayAlphabet;
    UString m_cloudHost;
    UString m_cloudRequestAddress;
    UString m_cloudSignature;
    double m_cloudTimeFactor = 0;
    std::vector<AppCapabilities> m_capabilities;
    std::vector<AppIconEntry> m_icons;
    std::vector<UString> m_knownApps;
};

// The constants in force: the installed ones, else the built-in ones (made on first use). Any
// thread; their texts have fixed 8-bit forms, and the reference stays valid for the rest of the
// run (an install makes a new set; the earlier ones are kept).
const ProtocolConstants& protocolConstants();
// Replaces the constants in force (start-up: built-in plus the settings folder's override).
// The run-time envelope keys are built again from the new stored text on their next use.
void installProtocolConstants(const ProtocolConstants& constants);

} // namespace pelrano
