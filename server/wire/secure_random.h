#pragma once

#include <cstdint>

namespace pelrano {

// A number from 0 to 32767 (the range of the C library's generator, which the protocol's
// texts were made with) taken from the system's secure random source (getrandom). Raises
// AppException kErrUnexpected when the system gives no random bytes. Any thread.
std::int32_t secureRandom15();

} // namespace pelrano
