#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/system/file_details.h"

namespace pelrano {

class DataBuffer;
class DataSource;
class UString;

// The bodies of the cloud relay service's successful replies (result code 100).
//
// A listing ("dirList") is text (a byte-order mark chooses the encoding, else UTF-8 when valid,
// else one character per byte), lines at LF, fields at TAB: name, kind ("f" exactly for a file,
// anything else a folder), and for a file its modification time (absolute time, a decimal
// floating-point number) and size (a decimal integer, held to 32 bits). A line without a TAB,
// or a file line with fewer than four fields, ends the listing: what was read before is kept.
// Folder lines are read past, not kept: the relay folder's subfolders are of no use to the
// program, and a listing of millions of them would otherwise cost memory for nothing.
// A fetched file ("getFile") is the stored file enciphered under the account password. A
// "sendFile" reply is the stored item's path as text.
//
// Bodies past their bound (the administrator's server limits "cloud-listing-bytes" and
// "cloud-file-bytes") are refused before they are read (the HTTP layer checks the announced
// length before it reserves memory). Free functions without state; the loop's thread.

// Whether the listing keeps a file line as a FileDetails: told the name as given, the size and
// the time. A reader that needs little of each entry takes it here and answers false, so that a
// large listing is never held as one record per entry.
using CloudListingKeep =
    std::function<bool(std::u16string_view name, std::int64_t size, double modificationTime)>;

// Appends the listing's files (FileDetails::name the name as given, modificationTime, size) in
// the order of their lines, those that `keep` (when given) answers true for; time linear in the
// body. The body is decoded a piece at a time (CloudListingLines), never whole. AppException
// kErrInvalidFormat "Cloud listing too large" past maxBytes.
void parseCloudListing(FileDetailsList& files, DataBuffer& body, std::int64_t maxBytes,
                       const CloudListingKeep& keep = {});

// The lines of a listing whose encoding is known (its byte-order mark already passed), read from
// pieces of its bytes in order: each line (without its LF) is decoded by itself and handed to
// `line` until `line` answers false or the text ends at a 0 byte (a 0 unit in UTF-16). A piece
// may end anywhere, in a line, in a UTF-8 sequence, between the two bytes of a UTF-16 unit or
// between the units of a surrogate pair: the lines come out as from the whole text. Holds one
// line at most.
class CloudListingLines {
public:
    using Line = std::function<bool(std::u16string_view line)>;

    // codePage: kCodePageUTF16LE or kCodePageUTF16BE, kCodePageUTF8, or kCodePageBytes.
    CloudListingLines(std::int32_t codePage, Line line);

    // The next bytes; nothing is read once the lines have ended.
    void read(const char* bytes, std::size_t count);
    // The end of the text: the line in hand is the last, also when empty (an odd last byte of
    // UTF-16 is dropped).
    void finish();
    bool ended() const { return m_ended; }

private:
    void readUnits(const unsigned char* bytes, std::size_t count);
    void readBytes(const char* bytes, std::size_t count);
    // Hands on a line; false (and ended) when it ends the listing.
    bool endLine(std::u16string_view line);

    std::int32_t m_codePage;
    Line m_line;
    bool m_wide;
    bool m_ended = false;
    // The line's bytes (UTF-8, one byte per character) or units (UTF-16) not yet handed on.
    std::string m_bytes;
    std::u16string m_units;
    // UTF-16: the first byte of a unit that the last piece cut, or -1.
    int m_halfUnit = -1;
};

// Deciphers a fetched file into `plain` (its content replaced, its memory reserved once the
// length is checked). `body` may be a view of the spooled reply: it is read a few chunks at a
// time, never copied whole. AppException kErrInvalidFormat "Cloud file too large" past maxBytes;
// a body that does not decipher under the password raises the framework failure EBADMSG.
void decipherCloudFile(DataBuffer& plain, DataSource& body, const UString& password, std::int64_t maxBytes);

// The stored item of a "sendFile" reply: the whole body as its name, nothing trimmed.
FileDetails cloudSendResult(DataBuffer& body);

// The listing's number readings: leading white space, an optional sign, then digits (for the
// time with a fraction and an exponent); reading stops at the first character that does not
// fit, and no number reads as 0. A size past 32 bits is held at the 32-bit bound.
double readCloudListingTime(std::u16string_view field);
std::int64_t readCloudListingSize(std::u16string_view field);

} // namespace pelrano
