#include "core/crypto/aes_cipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "core/bytes/data_buffer.h"
#include "core/crypto/digest.h"
#include "core/errors/c_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

constexpr int kBlockSize = 16;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Wipes the key bytes on every path out.
struct KeyBytes {
    MD5Bytes bytes{};
    ~KeyBytes() { std::fill(bytes.begin(), bytes.end(), std::uint8_t{0}); }
};

[[noreturn]] void failCipher(int error)
{
    throwFailure(error, -1);
}

// Runs one cipher pass; a failure is logged as the tag, a blank and the error's code (never the
// pass phrase or any data) and passed on unchanged.
template <typename Pass> void logFailureOf(const char* tag, Pass pass)
{
    try {
        pass();
    } catch (const CException& e) {
        UString line(tag);
        line += " ";
        line.appendLong(e.code);
        logCoreLine(line);
        throw;
    }
}

CipherContext openContext(const char* passPhrase, bool encipher)
{
    KeyBytes key;
    MD5DigestOfCString(key.bytes, passPhrase);
    const std::array<std::uint8_t, kBlockSize> zeroIV{};
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        failCipher(kOutOfMemory);
    if (EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.bytes.data(), zeroIV.data(),
                          encipher ? 1 : 0) != 1)
        failCipher(EINVAL);
    return context;
}

// Runs the input through the context in chunks. A chunk's output is at most the chunk plus one
// block (padding when enciphering, the block held back when deciphering).
void runChunks(EVP_CIPHER_CTX* context, const CipherSink& sink, const void* input, std::int64_t length,
               int failure)
{
    std::array<std::uint8_t, kAESChunkSize + kBlockSize> work;
    const auto* bytes = static_cast<const std::uint8_t*>(input);
    std::int64_t offset = 0;
    do {
        const int chunk = static_cast<int>(std::min<std::int64_t>(kAESChunkSize, length - offset));
        int produced = 0;
        if (chunk > 0 && EVP_CipherUpdate(context, work.data(), &produced, bytes + offset, chunk) != 1)
            failCipher(failure);
        offset += chunk;
        if (offset >= length) {
            int last = 0;
            if (EVP_CipherFinal_ex(context, work.data() + produced, &last) != 1)
                failCipher(failure);
            produced += last;
        }
        if (produced > 0)
            sink(work.data(), static_cast<std::size_t>(produced));
    } while (offset < length);
}

using BytesCipher = void (*)(const CipherSink&, const void*, std::int64_t, const char*);

void cipherIntoSource(BytesCipher cipher, DataSource& output, const void* input, std::int64_t length,
                      const char* passPhrase)
{
    output.clear();
    cipher([&](const std::uint8_t* bytes,
               std::size_t n) { output.appendBytes(bytes, static_cast<std::int64_t>(n)); },
           input, length, passPhrase);
}

void cipherSource(BytesCipher cipher, DataSource& output, DataSource& input, const char* passPhrase)
{
    auto* buffer = dynamic_cast<DataBuffer*>(&input);
    DataBuffer copy;
    if (buffer == nullptr || &input == &output) {
        copy.appendSource(input);
        buffer = &copy;
    }
    cipherIntoSource(cipher, output, buffer->data(), buffer->length(), passPhrase);
}

} // namespace

void aesEncryptSource(DataSource& output, const void* input, std::int64_t length, const char* passPhrase)
{
    cipherIntoSource(aesEncryptBytes, output, input, length, passPhrase);
}

void aesDecryptSource(DataSource& output, const void* input, std::int64_t length, const char* passPhrase)
{
    cipherIntoSource(aesDecryptBytes, output, input, length, passPhrase);
}

void encryptDataSource(DataSource& output, DataSource& input, const char* passPhrase)
{
    cipherSource(aesEncryptBytes, output, input, passPhrase);
}

void decryptDataSource(DataSource& output, DataSource& input, const char* passPhrase)
{
    cipherSource(aesDecryptBytes, output, input, passPhrase);
}

void aesEncryptBytes(const CipherSink& sink, const void* input, std::int64_t length, const char* passPhrase)
{
    logFailureOf("enc1", [&] {
        CipherContext context = openContext(passPhrase, true);
        runChunks(context.get(), sink, input, std::max<std::int64_t>(length, 0), EINVAL);
    });
}

void aesDecryptBytes(const CipherSink& sink, const void* input, std::int64_t length, const char* passPhrase)
{
    logFailureOf("dec1", [&] {
        if (length <= 0 || length % kBlockSize != 0)
            failCipher(EBADMSG);
        CipherContext context = openContext(passPhrase, false);
        runChunks(context.get(), sink, input, length, EBADMSG);
    });
}

} // namespace pelrano
