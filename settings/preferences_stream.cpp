#include "settings/preferences_stream.h"

#include <cstring>

#include "core/bytes/data_buffer.h"
#include "core/crypto/digest.h"
#include "settings/settings_record_factory.h"

namespace pelrano {

namespace {

constexpr std::int64_t kHeaderSize = 4;
constexpr std::int64_t kCipherBlock = 16;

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

bool PreferencesStream::makeFileBytes(DataBuffer& file)
{
    if (!DataStream::makeFileBytes(file))
        return false;
    SHA256Bytes digest;
    SHA256Digest(digest, buffer().data(), buffer().length());
    file.appendBytes(kDigestTag, sizeof kDigestTag);
    file.appendBytes(digest.data(), static_cast<std::int64_t>(digest.size()));
    file.data()[2] |= kDigestMark;
    return true;
}

SettingsFileCheck PreferencesStream::loadFile(const UString& path)
{
    DataBuffer& bytes = buffer();
    if (!bytes.loadFromFile(path)) {
        bytes.clear();
        return SettingsFileCheck::Unreadable;
    }
    const std::int64_t n = bytes.length();
    // The mark is the file's, not the stream's: the stream reads the header without it.
    const bool marked = n >= kHeaderSize && (bytes.data()[2] & kDigestMark) != 0;
    if (marked)
        bytes.data()[2] &= static_cast<std::uint8_t>(~kDigestMark);
    // Only an enciphered stream (format 3 on) can carry the trailer; the smallest such file holds
    // one cipher block.
    const bool hasDigest =
        n >= kHeaderSize + kCipherBlock + kDigestTrailerSize && formatOfHeader(bytes.data()) >= 3 &&
        std::memcmp(bytes.data() + n - kDigestTrailerSize, kDigestTag, sizeof kDigestTag) == 0;
    std::uint8_t header[kHeaderSize] = {};
    SHA256Bytes stored{};
    if (hasDigest) {
        std::memcpy(header, bytes.data(), kHeaderSize);
        std::memcpy(stored.data(), bytes.data() + n - static_cast<std::int64_t>(stored.size()),
                    stored.size());
        bytes.setLength(n - kDigestTrailerSize);
    }
    if (marked && !hasDigest) {
        bytes.clear();
        reset();
        return SettingsFileCheck::DigestMissing;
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
