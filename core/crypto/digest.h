#pragma once

#include <array>
#include <cstdint>

namespace pelrano {

class DataSource;
class UString;

// MD5 (RFC 1321) and SHA-256 (FIPS 180-2) over bytes and texts, computed by libcrypto. The text
// forms are lower-case hexadecimal, bytes in order: 32 characters for MD5, 64 for SHA-256.
// Output strings are overwritten and returned. No state is kept; every function may run on any
// thread.

using MD5Bytes = std::array<std::uint8_t, 16>;
using SHA256Bytes = std::array<std::uint8_t, 32>;

// The digest of `length` bytes. More than 2,147,483,647 bytes raise AppException kErrRange "Too
// large for 32bit function" before any byte is read.
void MD5Digest(MD5Bytes& out, const void* bytes, std::int64_t length);
// The digest of the bytes before the NUL.
void MD5DigestOfCString(MD5Bytes& out, const char* text);

UString& md5DigestToHex(UString& out, const MD5Bytes& digest);
UString& sha256DigestToHex(UString& out, const SHA256Bytes& digest);

// Digest and text form in one. The length is a count of in-memory bytes (at most 2^31 - 1).
UString& MD5HexOfBytes(UString& out, const void* bytes, std::int64_t length);
UString& MD5HexOfCString(UString& out, const char* text);
// The digest of the string's 8-bit form in its own code page, up to its first NUL byte.
UString& MD5HexOfUString(UString& out, const UString& text);

// MD5HexOfBytes of all the source's bytes: a DataBuffer in place, any other source through one
// copy. More than 2,147,483,647 bytes raise kErrRange.
UString& MD5HexOfDataSource(UString& out, DataSource& source);

void SHA256Digest(SHA256Bytes& out, const void* bytes, std::int64_t length);
// SHA-256 of the string's 8-bit form in its own code page, up to its first NUL byte.
UString& SHA256HexOfUString(UString& out, const UString& text);

} // namespace pelrano
