#include "server/wire/envelope.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <mutex>

#include "core/crypto/digest.h"
#include "core/parsers/xml_text.h"
#include "core/system/log_text.h"
#include "core/text/app_hooks.h"
#include "core/time/date_time.h"
#include "server/wire/peer_flags.h"
#include "server/wire/protocol_constants.h"
#include "server/wire/secure_random.h"

namespace pelrano {

namespace {

// The system's version as the "os" element gives it: major + minor x 0.1 with two decimals
// (the kernel's release here), "0.00" when it cannot be read.
const UString& systemVersionText()
{
    static const UString text = [] {
        double number = 0;
        utsname name{};
        if (::uname(&name) == 0) {
            char* end = nullptr;
            const long major = std::strtol(name.release, &end, 10);
            long minor = 0;
            if (end != nullptr && *end == '.')
                minor = std::strtol(end + 1, nullptr, 10);
            number = static_cast<double>(major) + static_cast<double>(minor) * 0.1;
        }
        UString out;
        out.appendDouble(number, 2);
        return out;
    }();
    return text;
}

} // namespace

const UString& envelopeRunId()
{
    static std::once_flag once;
    static UString id;
    static UString envelopeIdSeed;
    std::call_once(once, [] {
        envelopeIdSeed += secureRandom15();
        envelopeIdSeed +=
            static_cast<std::int32_t>(static_cast<std::uint32_t>(currentTimeMillis() & 0xFFFFFFFF));
        envelopeIdSeed += secureRandom15();
        envelopeIdSeed += protocolConstants().idSeedSuffix();
        envelopeIdSeed.md5Hex(id);
        // Read by every envelope made, on the loop and the workers alike.
        id.fixEightBitForms();
    });
    return id;
}

Envelope::Envelope(const char* type) : EnvelopeCore(type)
{
    m_info = protocolConstants().infoLine();
    m_id = envelopeRunId();
}

UString& Envelope::getModel2Text(UString& out)
{
    out = kServerAppCode;
    out += "/";
    out += kServerVersion;
    return out;
}

void Envelope::writeElements(DataSource& out, const PeerFlags& peer)
{
    EnvelopeCore::writeElements(out, peer);
    writeString(out, "seq", m_seq, peer);
    writeXMLElement(out, "info", m_info, kCodePageUTF8);
    if (!m_ts.isEmpty())
        writeString(out, "ts", m_ts, peer);
    UString model;
    getModel2Text(model);
    writeString(out, "model", model, peer);
    writeString(out, "model2", model, peer);
    writeString(out, "os", systemVersionText(), peer);
    writeString(out, "plat", UString(kServerPlatform), peer);
    if (!m_seq.isEmpty() || m_alwaysSendFeatures)
        writeString(out, "fet", UString(encryptionAvailable != 0 ? "UZPRIC" : "UZPRI"), peer);
    if (!m_lang.isEmpty())
        writeString(out, "lang", m_lang, peer);
    if (!m_id.isEmpty())
        writeXMLElement(out, "id", m_id, kCodePageOwn);
}

bool Envelope::readElement(const UString& name, const UString& text)
{
    if (name == "id") {
        m_id = text;
    } else if (name == "seq") {
        m_seq = text;
        if (!text.isEmpty() && readingPeer() != nullptr)
            readingPeer()->peerSentFeatures = false;
    } else if (name == "plat") {
        m_plat = text;
    } else if (name == "os") {
        m_os = text;
    } else if (name == "info") {
        m_info = text;
    } else if (name == "ts") {
        m_ts = text;
    } else if (name == "model" || name == "model2") {
        m_model = text;
    } else if (name == "bnm") {
        m_bnm = text;
    } else if (name == "afh") {
        m_afh = text;
    } else if (name == "ipl") {
        m_ipl = text.toLong();
    } else if (name == "fet") {
        UString line("Features: ");
        line += escapeForLog(text);
        logCoreSourceLine(readingPeer() != nullptr ? readingPeer()->logSource : std::string(), "Features",
                          line);
        if (readingPeer() != nullptr)
            readingPeer()->applyFeatureLetters(text);
        m_fet = text;
    } else {
        return EnvelopeCore::readElement(name, text);
    }
    return true;
}

bool Envelope::hasFeature(const char* text) const
{
    return m_fet.contains(text);
}

} // namespace pelrano
