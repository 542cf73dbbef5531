#include "mail/cloud/cloud_account_link.h"

#include <string>

#include "core/bytes/data_buffer.h"
#include "core/crypto/aes_cipher.h"
#include "core/crypto/base64.h"
#include "core/system/system_utils.h"
#include "server/wire/envelope_keys.h"

namespace pelrano {

namespace {

constexpr std::int32_t kCloudLinkKeyIndex = 4;
constexpr std::size_t kCloudLinkRandomLength = 4;

} // namespace

UString makeCloudAccountLinkWith(const UString& relayIdentifier, const UString& relayPassword,
                                 const UString& keyText, const UString& randomPart)
{
    const std::string account = utf8Of(relayIdentifier) + "\t" + utf8Of(relayPassword);
    DataBuffer plain;
    plain.appendBytes(account.data(), static_cast<std::int64_t>(account.size()));
    const std::string passPhrase = utf8Of(keyText) + utf8Of(randomPart);
    DataBuffer cipher;
    encryptDataSource(cipher, plain, passPhrase.c_str());
    UString encoded;
    base64EncodeBuffer(encoded, cipher, nullptr);

    std::u16string body = encoded.text();
    const std::size_t insertAt = static_cast<std::size_t>(body.at(1) % 16 + 6);
    body.insert(insertAt, randomPart.text());
    while (!body.empty() && body.back() == u'=')
        body.pop_back();

    UString link(kCloudAccountLinkScheme);
    link += body.c_str();
    return link;
}

UString makeCloudAccountLink(const UString& relayIdentifier, const UString& relayPassword)
{
    UString random;
    randomText(random, static_cast<std::int32_t>(kCloudLinkRandomLength));
    UString encodedRandom;
    base64EncodeInCodePage(encodedRandom, random, nullptr, true);
    const UString randomPart(encodedRandom.text().substr(0, kCloudLinkRandomLength).c_str());
    return makeCloudAccountLinkWith(relayIdentifier, relayPassword, buildEnvelopeKey(kCloudLinkKeyIndex),
                                    randomPart);
}

UString everySecondCharacter(const UString& source)
{
    std::u16string out;
    const std::u16string& text = source.text();
    for (std::size_t i = 1; i < text.size(); i += 2)
        out += text[i];
    return UString(out.c_str());
}

} // namespace pelrano
