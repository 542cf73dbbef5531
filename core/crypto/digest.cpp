#include "core/crypto/digest.h"

#include <openssl/evp.h>

#include <cstring>
#include <limits>
#include <memory>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_source_errors.h"
#include "core/text/app_exception.h"
#include "core/text/text_scan.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

void checkLength32(std::int64_t length)
{
    if (length < 0)
        raiseUnexpectedRange();
    checkFits32(length);
}

struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// One pass of libcrypto's digest over the bytes; `out` holds exactly the digest's size.
void evpDigest(const EVP_MD* type, std::uint8_t* out, const void* bytes, std::int64_t length)
{
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    unsigned int size = 0;
    if (!context || EVP_DigestInit_ex(context.get(), type, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes, static_cast<std::size_t>(length)) != 1 ||
        EVP_DigestFinal_ex(context.get(), out, &size) != 1)
        throwAppException(AppException(kErrUnexpected, "Digest failed"));
}

// The string's 8-bit form in its own code page, cut at its first NUL byte.
const char* textBeforeNul(const UString& text)
{
    return text.toMultiByteSafe(kCodePageOwn);
}

} // namespace

void MD5Digest(MD5Bytes& out, const void* bytes, std::int64_t length)
{
    checkLength32(length);
    evpDigest(EVP_md5(), out.data(), length > 0 ? bytes : "", length);
}

void MD5DigestOfCString(MD5Bytes& out, const char* text)
{
    const char* bytes = text != nullptr ? text : "";
    MD5Digest(out, bytes, static_cast<std::int64_t>(std::strlen(bytes)));
}

UString& md5DigestToHex(UString& out, const MD5Bytes& digest)
{
    return hexText(out, digest.data(), static_cast<std::int64_t>(digest.size()), 0);
}

UString& sha256DigestToHex(UString& out, const SHA256Bytes& digest)
{
    return hexText(out, digest.data(), static_cast<std::int64_t>(digest.size()), 0);
}

UString& MD5HexOfBytes(UString& out, const void* bytes, std::int64_t length)
{
    MD5Bytes digest;
    MD5Digest(digest, bytes, length);
    return md5DigestToHex(out, digest);
}

UString& MD5HexOfCString(UString& out, const char* text)
{
    MD5Bytes digest;
    MD5DigestOfCString(digest, text);
    return md5DigestToHex(out, digest);
}

UString& MD5HexOfUString(UString& out, const UString& text)
{
    return MD5HexOfCString(out, textBeforeNul(text));
}

UString& MD5HexOfDataSource(UString& out, DataSource& source)
{
    if (auto* buffer = dynamic_cast<DataBuffer*>(&source))
        return MD5HexOfBytes(out, buffer->data(), buffer->length());
    checkLength32(source.length());
    DataBuffer copy;
    copy.appendSource(source);
    return MD5HexOfBytes(out, copy.data(), copy.length());
}

void SHA256Digest(SHA256Bytes& out, const void* bytes, std::int64_t length)
{
    checkLength32(length);
    evpDigest(EVP_sha256(), out.data(), length > 0 ? bytes : "", length);
}

UString& SHA256HexOfUString(UString& out, const UString& text)
{
    const char* bytes = textBeforeNul(text);
    SHA256Bytes digest;
    SHA256Digest(digest, bytes, static_cast<std::int64_t>(std::strlen(bytes)));
    return sha256DigestToHex(out, digest);
}

UString& UString::md5Hex(UString& out) const
{
    std::int64_t count = 0;
    const char* bytes = toMultiByteSafe(kCodePageOwn, &count);
    return MD5HexOfBytes(out, bytes, count);
}

std::int32_t UString::md5DigitSum() const
{
    UString hex;
    md5Hex(hex);
    std::int32_t sum = 0;
    for (const char16_t c : hex.m_text)
        sum += static_cast<std::int32_t>(c) - '0';
    return sum;
}

void DataBuffer::md5Hex(UString& out)
{
    checkFits32(m_length);
    if (m_length == 0) {
        out.clear();
        return;
    }
    MD5HexOfBytes(out, m_data.get(), m_length);
}

} // namespace pelrano
