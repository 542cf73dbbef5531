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

// The input of one pass, a chunk at a time in ascending order: bytes in memory are read in
// place; a source is read through a buffer of kSourceReadChunks chunks, so that it is never
// held whole in memory and a file behind it is read in few, large reads.
class CipherInput {
public:
    static constexpr std::int64_t kSourceReadChunks = 64;

    CipherInput(const void* bytes, std::int64_t length)
        : m_bytes(static_cast<const std::uint8_t*>(bytes)), m_length(std::max<std::int64_t>(length, 0))
    {
    }
    explicit CipherInput(DataSource& source) : m_source(&source), m_length(source.length()) {}

    std::int64_t length() const { return m_length; }
    // The `count` bytes at `offset` (count at most kAESChunkSize), valid until the next call.
    const std::uint8_t* at(std::int64_t offset, std::int64_t count)
    {
        if (m_source == nullptr)
            return m_bytes + offset;
        if (offset < m_readStart || offset + count > m_readStart + m_read.length()) {
            const std::int64_t n = std::min(kSourceReadChunks * kAESChunkSize, m_length - offset);
            m_read.clear();
            m_read.appendDLL(*m_source, offset, n);
            m_readStart = offset;
        }
        return m_read.data() + (offset - m_readStart);
    }

private:
    const std::uint8_t* m_bytes = nullptr;
    DataSource* m_source = nullptr;
    std::int64_t m_length;
    DataBuffer m_read;
    std::int64_t m_readStart = 0;
};

// Runs the input through the context in chunks. A chunk's output is at most the chunk plus one
// block (padding when enciphering, the block held back when deciphering).
void runChunks(EVP_CIPHER_CTX* context, const CipherSink& sink, CipherInput& input, int failure)
{
    std::array<std::uint8_t, kAESChunkSize + kBlockSize> work;
    const std::int64_t length = input.length();
    std::int64_t offset = 0;
    do {
        const int chunk = static_cast<int>(std::min<std::int64_t>(kAESChunkSize, length - offset));
        int produced = 0;
        if (chunk > 0 &&
            EVP_CipherUpdate(context, work.data(), &produced, input.at(offset, chunk), chunk) != 1)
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

void encipherInput(const CipherSink& sink, CipherInput& input, const char* passPhrase)
{
    logFailureOf("enc1", [&] {
        CipherContext context = openContext(passPhrase, true);
        runChunks(context.get(), sink, input, EINVAL);
    });
}

void decipherInput(const CipherSink& sink, CipherInput& input, const char* passPhrase)
{
    logFailureOf("dec1", [&] {
        if (input.length() <= 0 || input.length() % kBlockSize != 0)
            failCipher(EBADMSG);
        CipherContext context = openContext(passPhrase, false);
        runChunks(context.get(), sink, input, EBADMSG);
    });
}

using InputCipher = void (*)(const CipherSink&, CipherInput&, const char*);

void cipherIntoSource(InputCipher cipher, DataSource& output, CipherInput& input, const char* passPhrase)
{
    output.clear();
    cipher([&](const std::uint8_t* bytes,
               std::size_t n) { output.appendBytes(bytes, static_cast<std::int64_t>(n)); },
           input, passPhrase);
}

void cipherSource(InputCipher cipher, DataSource& output, DataSource& input, const char* passPhrase)
{
    // Output and input the same source: the input is copied before the output is cleared.
    if (&input == &output) {
        DataBuffer copy;
        copy.appendSource(input);
        CipherInput bytes(copy.data(), copy.length());
        cipherIntoSource(cipher, output, bytes, passPhrase);
        return;
    }
    if (auto* buffer = dynamic_cast<DataBuffer*>(&input)) {
        CipherInput bytes(buffer->data(), buffer->length());
        cipherIntoSource(cipher, output, bytes, passPhrase);
        return;
    }
    CipherInput chunks(input);
    cipherIntoSource(cipher, output, chunks, passPhrase);
}

} // namespace

void aesEncryptSource(DataSource& output, const void* input, std::int64_t length, const char* passPhrase)
{
    CipherInput bytes(input, length);
    cipherIntoSource(encipherInput, output, bytes, passPhrase);
}

void aesDecryptSource(DataSource& output, const void* input, std::int64_t length, const char* passPhrase)
{
    CipherInput bytes(input, length);
    cipherIntoSource(decipherInput, output, bytes, passPhrase);
}

void encryptDataSource(DataSource& output, DataSource& input, const char* passPhrase)
{
    cipherSource(encipherInput, output, input, passPhrase);
}

void decryptDataSource(DataSource& output, DataSource& input, const char* passPhrase)
{
    cipherSource(decipherInput, output, input, passPhrase);
}

void aesEncryptBytes(const CipherSink& sink, const void* input, std::int64_t length, const char* passPhrase)
{
    CipherInput bytes(input, length);
    encipherInput(sink, bytes, passPhrase);
}

void aesDecryptBytes(const CipherSink& sink, const void* input, std::int64_t length, const char* passPhrase)
{
    CipherInput bytes(input, length);
    decipherInput(sink, bytes, passPhrase);
}

} // namespace pelrano
