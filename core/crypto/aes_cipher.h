#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pelrano {

class DataSource;

// AES-128 under a pass phrase, through libcrypto: the key is the MD5 digest of the pass
// phrase's bytes before its NUL; the cipher is CBC with an all-zero initialisation vector and
// PKCS#7 padding (1 to 16 bytes, each holding the count). The input is worked in chunks of 992
// bytes that form one continuous CBC chain, so the output of a call is exactly AES-128-CBC of
// the whole input: n input bytes encipher to 16 x (floor(n / 16) + 1) bytes. The same bytes come
// from `openssl enc -aes-128-cbc -K <md5 hex of the pass phrase> -iv 0`.
//
// Memory stays bounded by one chunk's work buffer whatever the input size; only the output
// grows. No state is kept between calls; every call may run on any thread.

inline constexpr std::int64_t kAESChunkSize = 992;
// The cipher's block: a ciphertext is whole blocks, a text of n bytes gives n / 16 + 1 of them.
inline constexpr std::int64_t kCipherBlockBytes = 16;

// Receives the output, one chunk at a time, in order.
using CipherSink = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

// Enciphers `length` bytes (0 gives one block of padding) and hands the ciphertext to `sink`.
void aesEncryptBytes(const CipherSink& sink, const void* input, std::int64_t length, const char* passPhrase);

// Deciphers and hands the plain text to `sink`. A length that is not a positive multiple of 16,
// or a ciphertext made under another pass phrase or damaged (its padding does not verify),
// raises the framework failure EBADMSG. What the sink received before the failure stays there.
void aesDecryptBytes(const CipherSink& sink, const void* input, std::int64_t length, const char* passPhrase);

// The same into a DataSource: the output is cleared first, then the result is appended. The
// input bytes must not lie inside the output. On a failure the output holds the chunks finished
// before it.
void aesEncryptSource(DataSource& output, const void* input, std::int64_t length, const char* passPhrase);
void aesDecryptSource(DataSource& output, const void* input, std::int64_t length, const char* passPhrase);

// All bytes of one source enciphered or deciphered into another. A DataBuffer input is read in
// place; any other source (a file, a view of a spooled reply) is read a few chunks at a time, so
// it is never held whole in memory. Output and input may be the same source (then the input is
// copied first). The input must not change while it is read.
void encryptDataSource(DataSource& output, DataSource& input, const char* passPhrase);
void decryptDataSource(DataSource& output, DataSource& input, const char* passPhrase);

} // namespace pelrano
