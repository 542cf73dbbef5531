#pragma once

#include <cstdint>

namespace pelrano {

// The raises shared by the byte sources (DataSource and its subclasses, compression). Each
// throws an AppException through throwAppException and never returns.

// Largest count that may pass through a 32-bit system call, memory copy or digest.
inline constexpr std::int64_t kMax32BitCount = 2147483647;

// `code` with a fixed English text (the C-text form of AppException).
[[noreturn]] void raiseDataError(std::int32_t code, const char* text);

// `code` with the translation of "ERR_UNEXPECTED": a bad offset, range or length.
[[noreturn]] void raiseUnexpectedRange(std::int32_t code = 114);

// kErrRange "Too large for 32bit function".
[[noreturn]] void raiseTooLargeFor32();

// Raises kErrRange "Too large for 32bit function" when n is above kMax32BitCount.
void checkFits32(std::int64_t n);

// 129 with the translation of "ERR_MEMORY": a block could not be had.
[[noreturn]] void raiseDataMemoryError();

} // namespace pelrano
