#pragma once

#include <cstddef>
#include <cstdint>

namespace pelrano {

class DataBuffer;
class UString;

// Small independent system functions. No state; any thread.

// n characters drawn uniformly from the 86-character alphabet a-z, A-Z, 1-9, 0 and
// ! @ # $ % ^ & * ( ) [ ] { } : " ; ' < > , . / ? , taken from the system's secure random source
// (getrandom): fit for pass phrases and other secrets. n <= 0 gives an empty text. Raises
// AppException kErrUnexpected when the system has no random bytes to give.
void randomText(UString& out, std::int32_t n);

// Fills `count` bytes from the system's secure random source (getrandom). Raises AppException
// 105 when the system has no random bytes to give.
void fillRandomBytes(void* bytes, std::size_t count);

// The reason phrase of an HTTP status code text ("404" gives "Not Found", "500" gives "500 Internal
// Server Error"); an unknown code gives the code itself, null an empty text.
void httpStatusText(UString& out, const char* code);

// The computer's host name; empty when the system does not give one.
void localHostName(UString& out);

// The type of data by its first bytes: "zip", "pdf", "jpg", "png", "gif", "tiff", "bmp" or "ico".
// False with an empty out when nothing matches or fewer than 8 bytes are given.
bool fileTypeFromMagic(UString& out, const std::uint8_t* bytes, std::int64_t length);

// True when the name ends with .jpg .jpeg .bmp .gif .tif .tiff .png .pict .raw or .heic (any case).
bool hasImageExtension(const UString& name);

// The size as shown to people: above 1 GiB, 1 MiB or 1 KiB in " GB", " MB" or " KB" with one decimal
// below 10 and whole numbers from 10 on; else whole bytes with " b". Returns out.
UString& byteSizeText(UString& out, double size);

// Raises AppException kErrNotImplemented "Not implemented".
[[noreturn]] void notImplemented();

} // namespace pelrano
