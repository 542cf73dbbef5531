#pragma once

#include <cstdint>

namespace pelrano {

// The program's socket error numbers (10054 for a reset, 10061 for a refused connect, ...). The
// error texts, the logs and the classification of failures shown to users all speak in these
// numbers, so every errno and look-up error that leaves the connection layer is translated
// into them here, in one table.

// The socket number for an errno value; errno values without a socket meaning keep their own
// number.
std::int32_t socketErrorCode(int errnoValue);

// The socket number for a getaddrinfo error (EAI_NONAME 11001, EAI_AGAIN 11002,
// EAI_FAIL 11003, EAI_NODATA 11004; EAI_SYSTEM takes errno's number); others give 11003.
std::int32_t lookupErrorCode(int gaiError);

// The English text of a socket number, as the error classification matches it
// ("Connection refused", "Socket is not connected", ...); "Socket error" for a number not in
// the table.
const char* socketErrorText(std::int32_t code);

// Well-known numbers that code tests for.
inline constexpr std::int32_t kSocketWouldBlock = 10035;
inline constexpr std::int32_t kSocketNotConnected = 10057;
inline constexpr std::int32_t kSocketConnectionReset = 10054;
inline constexpr std::int32_t kSocketTimedOut = 10060;
inline constexpr std::int32_t kSocketConnectionRefused = 10061;

} // namespace pelrano
