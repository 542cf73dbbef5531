#pragma once

#include <cstdint>
#include <memory>

#include "core/text/ustring.h"

namespace pelrano {

class HTTPRequest;
class ProtocolConstants;

// The requests of the cloud relay service. Every operation is one POST to the service's request
// address with its parameters in the URL query, in this order:
//
//     v=1 av=<version> ov=0.000 d=PC am=pel m=s cp=<check minutes> user pass t1 t2 action path
//
// t1 is the MD5 hex of 10 random characters (a nonce), t2 the signature: the MD5 hex of user and
// pass digest less their last 7 characters, the signature text, the connection's host, the
// request address and t1, less the last 7 characters again, then the request time times the
// time factor, truncated to a 32-bit integer, in decimal. The header field "Date" carries the
// request time in whole seconds since 2001-01-01 UTC. Every value is percent-encoded byte by
// byte (its UTF-8 form; letters, digits, "." and "_" stay, a space is "%20", hex in lower case).
//
// The signature text, the time factor, the host and the request address are protocol constants
// and secrets of the service: nothing here logs them, and user, pass, t1 and t2 are masked in
// the HTTP layer's log of a request. Free functions without state; the loop's thread.

// The step codes of the service's actions: the reply comes back under the same code.
inline constexpr std::int32_t kCloudDirList = 100;
inline constexpr std::int32_t kCloudGetFile = 101;
inline constexpr std::int32_t kCloudSendFile = 102;
inline constexpr std::int32_t kCloudCreateDir = 103;
inline constexpr std::int32_t kCloudDeleteDir = 104;
inline constexpr std::int32_t kCloudDeleteFile = 105;

// The action name of a step code ("dirList" ... "deleteFile"); null for another code.
const char* cloudActionName(std::int32_t step);

// What a request is made of beyond its action and path: the logged-in account, the connection's
// host text (the proxy's host when the connection goes through one), the relay check interval
// and the service's fixed signature values.
struct CloudRequestContext {
    UString userName;
    UString passDigest;
    UString requestAddress;
    UString host;
    std::int32_t checkMinutes = 0;
    UString signatureText;
    double timeFactor = 0;

    // The signature values of the constants ("cloudSignature", "cloudTimeFactor").
    void takeSignatureFrom(const ProtocolConstants& constants);
};

// The "pass" value of the account: lower-case MD5 hex of the pass phrase and the request address.
UString cloudPassDigest(const UString& passPhrase, const UString& requestAddress);
// A query value as the service reads it.
UString encodeCloudQueryValue(const UString& value);
// The t2 value for the nonce digest t1 at the absolute time (seconds since 2001-01-01 UTC).
UString cloudRequestSignature(const CloudRequestContext& context, const UString& nonceDigest,
                              double absoluteTime);

// A new request for the action of the step code (an unknown code raises AppException
// kErrUnexpected) on the path, made now: the clock read once, 10 random characters from the
// secure source. The body is left empty; a sendFile caller puts the enciphered file into it.
std::unique_ptr<HTTPRequest> buildCloudRequest(const CloudRequestContext& context, std::int32_t step,
                                               const UString& path);
// The same at a given time and with the nonce's random characters given (tests).
std::unique_ptr<HTTPRequest> buildCloudRequestAt(const CloudRequestContext& context, std::int32_t step,
                                                 const UString& path, double absoluteTime,
                                                 const UString& nonceText);

} // namespace pelrano
