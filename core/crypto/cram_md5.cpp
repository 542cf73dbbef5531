#include "core/crypto/cram_md5.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

#include "core/crypto/base64.h"
#include "core/text/app_exception.h"
#include "core/text/text_view.h"

namespace pelrano {

UString& cramMD5Response(UString& out, const UString& user, const UString& password, const UString& challenge)
{
    const std::string key = bytesOf(password);
    const std::string data = bytesOf(challenge);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest,
             &digestLength) == nullptr)
        throwAppException(AppException(105, "HMAC-MD5 not available", ""));

    static constexpr char kHex[] = "0123456789abcdef";
    UString userCopy(user);
    std::string answer = userCopy.toMultiByteSafe(65001);
    answer += ' ';
    for (unsigned int i = 0; i < digestLength; ++i) {
        answer += kHex[digest[i] >> 4];
        answer += kHex[digest[i] & 0x0F];
    }
    return base64EncodeBytes(out, reinterpret_cast<const std::uint8_t*>(answer.data()),
                             static_cast<std::int64_t>(answer.size()), nullptr);
}

UString& xoauth2Response(UString& out, const UString& user, const UString& token)
{
    const std::string whole = "user=" + utf8Of(user) +
                              "\x01"
                              "auth=Bearer " +
                              utf8Of(token) + "\x01\x01";
    return base64EncodeBytes(out, reinterpret_cast<const std::uint8_t*>(whole.data()),
                             static_cast<std::int64_t>(whole.size()), nullptr);
}

} // namespace pelrano
