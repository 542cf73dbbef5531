#pragma once

#include <cstdint>
#include <memory>

#include "core/streams/data_stream.h"
#include "settings/preferences.h"

namespace pelrano {

class DataBuffer;

// What loading a settings file found of its integrity.
enum class SettingsFileCheck {
    Unreadable,     // the file could not be read at all
    Verified,       // the digest matched the deciphered stream
    NoDigest,       // a file of an older program, without a digest: read as it is
    DigestMismatch, // the deciphered stream is not the one the digest was made of
    HeaderMismatch, // the plain header differs from the stream's own first four bytes
    DigestMissing,  // the header says a digest follows, and there is none (a file cut short)
};

// The stream of the settings file: object version 27, enciphered. Its factory makes the records
// that the settings keep in object lists; any other class code goes to the base factory, which
// raises kErrUnknownClass.
//
// The file: the stream's plain four-byte header, with the mark kDigestMark set in its first
// format-version byte (so the header says that a digest follows), the whole stream enciphered
// (see DataStream), then the four bytes "S256" and the 32-byte SHA-256 of the plain stream. A
// marked file without its trailer is damaged, wherever it was cut. Files of older writers carry
// no mark: with a trailer it is checked, without one they are read as they are.
class PreferencesStream : public DataStream {
public:
    static constexpr char kDigestTag[4] = {'S', '2', '5', '6'};
    // Tag and digest.
    static constexpr std::int64_t kDigestTrailerSize = 4 + 32;
    // In byte 2 of the plain header (the high byte of the format version, 0 in every stream).
    static constexpr std::uint8_t kDigestMark = 0x80;

    PreferencesStream() : DataStream(Preferences::kObjectVersion, true) {}

    // A new, empty record for the class code, owned by the caller.
    std::unique_ptr<StreamableObject> createObject(std::uint16_t classCode) override;

    // The file form of what was written into the stream, into `file` (emptied first): header,
    // enciphered stream (DataStream::makeFileBytes), digest trailer. False, with `file` empty,
    // when the stream holds no header. Raises what enciphering raises.
    [[nodiscard]] bool makeFileBytes(DataBuffer& file);

    // Replaces the buffer by the settings file at path and prepares it for reading: the digest
    // trailer, when the file has one, is taken off and checked against the deciphered stream.
    // Raises what DataStream::loadFromFile raises (header versions kErrInvalidVersion and
    // kErrStreamVersionLater, the framework failure EBADMSG for a body that does not decipher).
    // Unreadable leaves the buffer empty.
    SettingsFileCheck loadFile(const UString& path);
};

} // namespace pelrano
