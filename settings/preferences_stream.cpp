#include "settings/preferences_stream.h"

#include <cstring>
#include <string>

#include "core/aes_cipher.h"
#include "core/code_page.h"
#include "core/data_buffer.h"
#include "core/digest.h"
#include "settings/settings_record_factory.h"

namespace pelrano {

namespace {

constexpr std::int64_t kHeaderSize = 4;
constexpr std::int64_t kCipherBlock = 16;

// The pass phrase DataStream enciphers its streams under: the lowercase hexadecimal MD5 of the
// key text in force. Files written here are deciphered by DataStream itself, so the two must
// agree.
std::string streamPassPhrase()
{
    UString hex;
    MD5HexOfUString(hex, DataStream::keyText());
    return hex.toMultiByte(kCodePageBytes);
}

std::int16_t formatOfHeader(const std::uint8_t* header)
{
    return static_cast<std::int16_t>((header[2] << 8) | header[3]);
}

} // namespace

std::unique_ptr<StreamableObject> PreferencesStream::createObject(std::uint16_t classCode)
{
    if (std::unique_ptr<StreamableObject> record = createSettingsRecord(classCode))
        return record;
    return DataStream::createObject(classCode);
}

void PreferencesStream::makeFileBytes(DataBuffer& file)
{
    file.clear();
    DataBuffer& plain = buffer();
    if (plain.length() < kHeaderSize)
        return;
    SHA256Bytes digest;
    SHA256Digest(digest, plain.data(), plain.length());
    file.appendBytes(plain.data(), kHeaderSize);
    const std::string passPhrase = streamPassPhrase();
    aesEncryptBytes([&](const std::uint8_t* bytes,
                        std::size_t n) { file.appendBytes(bytes, static_cast<std::int64_t>(n)); },
                    plain.data(), plain.length(), passPhrase.c_str());
    file.appendBytes(kDigestTag, sizeof kDigestTag);
    file.appendBytes(digest.data(), static_cast<std::int64_t>(digest.size()));
}

SettingsFileCheck PreferencesStream::loadFile(const UString& path)
{
    DataBuffer& bytes = buffer();
    if (!bytes.loadFromFile(path)) {
        bytes.clear();
        return SettingsFileCheck::Unreadable;
    }
    const std::int64_t n = bytes.length();
    // Only an enciphered stream (format 3 on) can carry the trailer; the smallest such file holds
    // one cipher block.
    const bool hasDigest = n >= kHeaderSize + kCipherBlock + kDigestTrailerSize && formatOfHeader(bytes.data()) >= 3 &&
                           std::memcmp(bytes.data() + n - kDigestTrailerSize, kDigestTag, sizeof kDigestTag) == 0;
    std::uint8_t header[kHeaderSize] = {};
    SHA256Bytes stored{};
    if (hasDigest) {
        std::memcpy(header, bytes.data(), kHeaderSize);
        std::memcpy(stored.data(), bytes.data() + n - static_cast<std::int64_t>(stored.size()), stored.size());
        bytes.setLength(n - kDigestTrailerSize);
    }
    reset();
    prepareRead();
    if (!hasDigest)
        return SettingsFileCheck::NoDigest;
    SHA256Bytes actual;
    SHA256Digest(actual, bytes.data(), bytes.length());
    if (actual != stored)
        return SettingsFileCheck::DigestMismatch;
    if (bytes.length() < kHeaderSize || std::memcmp(bytes.data(), header, kHeaderSize) != 0)
        return SettingsFileCheck::HeaderMismatch;
    return SettingsFileCheck::Verified;
}

} // namespace pelrano
