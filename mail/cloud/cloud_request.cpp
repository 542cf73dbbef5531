#include "mail/cloud/cloud_request.h"

#include <cmath>
#include <limits>
#include <string>

#include "core/crypto/digest.h"
#include "core/system/system_utils.h"
#include "core/text/app_exception.h"
#include "core/time/date_time.h"
#include "net/http/http_request.h"
#include "server/wire/envelope.h"
#include "server/wire/protocol_constants.h"

namespace pelrano {

namespace {

constexpr std::size_t kCloudSignatureCut = 7;
constexpr std::int32_t kCloudNonceLength = 10;

const char* const kCloudActionNames[] = {"dirList",   "getFile",   "sendFile",
                                         "createDir", "deleteDir", "deleteFile"};

UString withoutLastSeven(const UString& text)
{
    // A text shorter than seven characters stays whole.
    const std::u16string& chars = text.text();
    if (chars.size() < kCloudSignatureCut)
        return text;
    return UString(chars.substr(0, chars.size() - kCloudSignatureCut).c_str());
}

std::int32_t truncatedToInt32(double value)
{
    if (!(value > std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (!(value < std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::trunc(value));
}

void appendQueryItem(HTTPRequest& request, const char* key, const UString& value, bool masked)
{
    request.url += request.url.contains("?") ? "&" : "?";
    request.url += key;
    request.url += "=";
    const UString encoded = encodeCloudQueryValue(value);
    request.url += encoded;
    if (masked)
        request.maskTexts.append(encoded);
}

} // namespace

const char* cloudActionName(std::int32_t step)
{
    if (step < kCloudDirList || step > kCloudDeleteFile)
        return nullptr;
    return kCloudActionNames[step - kCloudDirList];
}

void CloudRequestContext::takeSignatureFrom(const ProtocolConstants& constants)
{
    signatureText = constants.cloudSignature();
    timeFactor = constants.cloudTimeFactor();
}

UString cloudPassDigest(const UString& passPhrase, const UString& requestAddress)
{
    const std::string text = utf8Of(passPhrase) + utf8Of(requestAddress);
    UString digest;
    MD5HexOfBytes(digest, text.data(), static_cast<std::int64_t>(text.size()));
    return digest;
}

UString encodeCloudQueryValue(const UString& value)
{
    static const char kHexDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : utf8Of(value)) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '.' || byte == '_') {
            out += c;
        } else if (byte == ' ') {
            out += "%20";
        } else {
            out += '%';
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 15];
        }
    }
    return UString(out.c_str());
}

UString cloudRequestSignature(const CloudRequestContext& context, const UString& nonceDigest,
                              double absoluteTime)
{
    UString account = context.userName;
    account += context.passDigest;
    UString text = withoutLastSeven(account);
    text += context.signatureText;
    text += context.host;
    text += context.requestAddress;
    text += nonceDigest;
    text = withoutLastSeven(text);
    text += truncatedToInt32(absoluteTime * context.timeFactor);
    const std::string bytes = utf8Of(text);
    UString digest;
    MD5HexOfBytes(digest, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return digest;
}

std::unique_ptr<HTTPRequest> buildCloudRequestAt(const CloudRequestContext& context, std::int32_t step,
                                                 const UString& path, double absoluteTime,
                                                 const UString& nonceText)
{
    const char* action = cloudActionName(step);
    if (action == nullptr)
        throwAppException(AppException(kErrUnexpected, "Unknown cloud relay action", "buildCloudRequest"));
    UString nonceDigest;
    MD5HexOfUString(nonceDigest, nonceText);
    const UString signature = cloudRequestSignature(context, nonceDigest, absoluteTime);

    auto request = std::make_unique<HTTPRequest>(step);
    request->url = context.requestAddress;
    request->setMethod("POST");
    UString date;
    date.appendLongLong(std::llround(absoluteTime));
    request->header.addField("Date", date);

    appendQueryItem(*request, "v", UString("1"), false);
    appendQueryItem(*request, "av", UString(kServerVersion), false);
    appendQueryItem(*request, "ov", UString("0.000"), false);
    appendQueryItem(*request, "d", UString("PC"), false);
    appendQueryItem(*request, "am", UString(kServerAppCode), false);
    appendQueryItem(*request, "m", UString("s"), false);
    appendQueryItem(*request, "cp", UString(context.checkMinutes), false);
    appendQueryItem(*request, "user", context.userName, true);
    appendQueryItem(*request, "pass", context.passDigest, true);
    appendQueryItem(*request, "t1", nonceDigest, true);
    appendQueryItem(*request, "t2", signature, true);
    appendQueryItem(*request, "action", UString(action), false);
    appendQueryItem(*request, "path", path, false);
    return request;
}

std::unique_ptr<HTTPRequest> buildCloudRequest(const CloudRequestContext& context, std::int32_t step,
                                               const UString& path)
{
    UString nonce;
    randomText(nonce, kCloudNonceLength);
    return buildCloudRequestAt(context, step, path, nowAbsoluteTime(), nonce);
}

} // namespace pelrano
