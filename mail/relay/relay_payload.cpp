#include "mail/relay/relay_payload.h"

#include <array>
#include <utility>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/crypto/aes_cipher.h"
#include "core/crypto/base64.h"
#include "core/text/app_exception.h"
#include "server/wire/protocol_constants.h"

namespace pelrano {

bool isBase64Permutation(const std::string& alphabet)
{
    if (alphabet.size() != 64)
        return false;
    std::array<bool, 256> seen{};
    for (const char c : alphabet) {
        const auto byte = static_cast<unsigned char>(c);
        if (seen[byte] || c == '=' || !isBase64Char(byte, false))
            return false;
        seen[byte] = true;
    }
    return true;
}

RelayPayloadCodec::RelayPayloadCodec(std::string passPhrase, std::string alphabet)
    : m_passPhrase(std::move(passPhrase)), m_alphabet(std::move(alphabet))
{
    if (m_passPhrase.empty() || m_passPhrase.find('\0') != std::string::npos)
        throwAppException(
            AppException(kErrUnexpected, "Relay payload pass phrase missing", "RelayPayloadCodec"));
    if (!isBase64Permutation(m_alphabet))
        throwAppException(AppException(kErrUnexpected, "Relay payload alphabet is no permutation of Base64's",
                                       "RelayPayloadCodec"));
}

RelayPayloadCodec RelayPayloadCodec::fromProtocolConstants(const ProtocolConstants& constants)
{
    return RelayPayloadCodec(utf8Of(constants.relayPassPhrase()), utf8Of(constants.relayAlphabet()));
}

void RelayPayloadCodec::encrypt(DataBuffer& text, DataSource& plain) const
{
    DataBuffer cipher;
    encryptDataSource(cipher, plain, m_passPhrase.c_str());
    base64Encode(text, cipher, true, m_alphabet.c_str());
}

void RelayPayloadCodec::decrypt(DataSource& plain, DataSource& text) const
{
    std::vector<std::uint8_t> copy;
    const std::uint8_t* bytes = sourceBytes(text, nullptr, copy);
    DataBuffer cipher;
    base64Decode(cipher, bytes, text.length(), m_alphabet.c_str());
    aesDecryptSource(plain, cipher.data(), cipher.length(), m_passPhrase.c_str());
}

} // namespace pelrano
