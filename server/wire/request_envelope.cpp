#include "server/wire/request_envelope.h"

#include "core/bytes/data_buffer.h"
#include "core/crypto/aes_cipher.h"
#include "core/crypto/base64.h"
#include "server/wire/envelope_keys.h"
#include "server/wire/protocol_constants.h"

namespace pelrano {

void RequestEnvelope::copyFrom(EnvelopeCore& other)
{
    EnvelopeCore::copyFrom(other);
    if (auto* request = dynamic_cast<RequestEnvelope*>(&other))
        m_userName = request->m_userName;
}

void RequestEnvelope::setCredentials(const UString& userName, const UString& password)
{
    m_userName = userName;
    m_password = password;
}

UString& RequestEnvelope::getRequestKey(UString& out) const
{
    out = getId();
    out += buildEnvelopeKey(kRequestCheckKey);
    out += protocolConstants().requestCheckSuffix();
    return out;
}

void RequestEnvelope::writeElements(DataSource& out, const PeerFlags& peer)
{
    Envelope::writeElements(out, peer);
    if (m_userName.isEmpty() && m_password.isEmpty())
        return;
    UString plain(m_userName);
    plain += "\n";
    plain += m_password;
    std::int64_t count = 0;
    const char* bytes = plain.toMultiByte(kCodePageOwn, &count);
    UString key;
    getRequestKey(key);
    DataBuffer cipher;
    aesEncryptSource(cipher, bytes, count, key.text8());
    UString base64;
    base64EncodeBuffer(base64, cipher, nullptr);
    writeString(out, "timestamp", base64, peer);
}

bool RequestEnvelope::readElement(const UString& name, const UString& text)
{
    if (name != "timestamp")
        return Envelope::readElement(name, text);
    std::int64_t count = 0;
    const char* base64 = text.toMultiByte(kCodePageBytes, &count);
    DataBuffer cipher;
    base64Decode(cipher, reinterpret_cast<const std::uint8_t*>(base64), count, nullptr);
    UString key;
    getRequestKey(key);
    DataBuffer plainBytes;
    aesDecryptSource(plainBytes, cipher.data(), cipher.length(), key.text8());
    UString plain;
    plain.assignBytes(reinterpret_cast<const char*>(plainBytes.data()), plainBytes.length(), kCodePageBytes);
    const std::int64_t first = plain.indexOfChar(u'\n', 0, plain.length());
    if (first < 0) {
        m_userName = plain;
        m_password.clear();
        return true;
    }
    plain.substring(m_userName, 0, first);
    std::int64_t second = plain.indexOfChar(u'\n', first + 1, plain.length());
    if (second < 0)
        second = plain.length();
    plain.substring(m_password, first + 1, second);
    return true;
}

} // namespace pelrano
