#pragma once

#include <cstdint>

namespace pelrano {

// The socket error numbers of the program's error texts and codes. Error texts, logs and the
// classification of failures shown to users were made for the Windows socket numbers (10054 for
// a reset, 10061 for a refused connect, ...), so every errno and look-up error that leaves the
// connection layer is translated here, in one table.

// The Windows socket number for an errno value; errno values without a socket meaning keep
// their own number.
std::int32_t socketErrorCode(int errnoValue);

// The Windows socket number for a getaddrinfo error (EAI_NONAME 11001, EAI_AGAIN 11002,
// EAI_FAIL 11003, EAI_NODATA 11004; EAI_SYSTEM takes errno's number); others give 11003.
std::int32_t lookupErrorCode(int gaiError);

// The English text of a Windows socket number, as the error classification matches it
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
