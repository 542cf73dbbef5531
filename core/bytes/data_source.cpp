/*
 * Builds copying, searching, comparing, saving and type detection on top of a source's length,
 * read, write, append and clear. Content moves through bounded chunks or windows, so a large
 * source is not loaded whole, and writeRangeAt first tries a direct file copy before it falls back
 * to those chunks. The text searches funnel into the two pattern searches, offset going forward
 * and lastOffset going backward, which return -1 when nothing is found. The load and save wrappers
 * turn exceptions into false, while most other methods let them pass to the caller.
 */
#include "core/bytes/data_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/bytes/byte_chunk.h"
#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_io.h"
#include "core/bytes/data_file_source.h"
#include "core/bytes/data_source_errors.h"
#include "core/errors/c_exception.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

constexpr std::int64_t kSearchWindow = 10000;
constexpr std::int64_t kCopyChunk = 100000;
// Sources shorter than this are gathered in a DataBuffer before saving; longer ones go to the file
// directly, which keeps memory use bounded.
constexpr std::int64_t kSaveThroughMemoryBelow = 20000000;

// At most 10,000 bytes of the range, but always more than twice the pattern, so that the
// half kept from one window to the next holds any match that crosses into the next bytes.
std::int64_t searchWindowSize(std::int64_t range, std::int64_t patternLength)
{
    // A 6,000-byte pattern gets a 12,000-byte window, and its half of 6,000 bytes still holds a
    // whole pattern. A range of 50 bytes with a 4-byte pattern needs a window of only 50.
    const std::int64_t size = std::min(range, kSearchWindow);
    return size <= 2 * patternLength ? 2 * patternLength : size;
}

// Each byte may match either pattern on its own, so with "ab" and "AB" the mixed "aB" matches as
// well. Both patterns must have patternLength bytes; a null alt means an exact comparison.
bool windowMatches(const std::uint8_t* window, const std::uint8_t* pattern, const std::uint8_t* alt,
                   std::int64_t patternLength)
{
    for (std::int64_t k = 0; k < patternLength; ++k) {
        if (window[k] != pattern[k] && (alt == nullptr || window[k] != alt[k]))
            return false;
    }
    return true;
}

struct Signature {
    const char* bytes;
    // Stored explicitly because some signatures contain zero bytes, where strlen would stop too
    // early.
    std::size_t length;
    const char* type;
};

// Leading bytes of the file types the program recognises; the first match wins.
constexpr Signature kSignatures[] = {
    {"PK\x03\x04", 4, "zip"},   {"%PDF", 4, "pdf"},
    {"\xFF\xD8\xFF", 3, "jpg"}, {"\x89PNG\r\n\x1A\n", 8, "png"},
    {"GIF87a", 6, "gif"},       {"GIF89a", 6, "gif"},
    {"II*\0", 4, "tiff"},       {"MM\0*", 4, "tiff"},
    {"BM", 2, "bmp"},           {"\0\0\1\0", 4, "ico"},
    {"\0\0\2\0", 4, "ico"},
};

} // namespace

void DataSource::appendSource(DataSource& src)
{
    appendDLL(src, 0, src.length());
}

// A count of -1 means everything from offset to the end, and a count of zero or less appends
// nothing. The count is settled before the first append and does not follow a source that grows
// meanwhile. 250,000 bytes pass in chunks of 100,000, 100,000 and 50,000.
void DataSource::appendDLL(DataSource& src, std::int64_t offset, std::int64_t count)
{
    if (count == -1)
        count = src.length() - offset;
    if (count <= 0)
        return;
    ByteChunk chunk(std::min(count, kCopyChunk));
    while (count > 0) {
        const std::int64_t n = std::min(chunk.size(), count);
        src.read(chunk.data(), offset, n);
        append(static_cast<const void*>(chunk.data()), n);
        offset += n;
        count -= n;
    }
}

void DataSource::appendText(const UString& text, bool withBom)
{
    UString copy(text);
    if (withBom && copy.getCodePage() == kCodePageUTF8) {
        const char* utf8 = copy.toMultiByte(kCodePageUTF8);
        // 0xEF is the first byte of the UTF-8 byte-order mark, so text that brings its own mark
        // does not get a second one.
        if (static_cast<std::uint8_t>(utf8[0]) != 0xEF)
            appendBytes("\xEF\xBB\xBF", 3);
    }
    appendCString(copy.toMultiByte(kCodePageOwn));
}

void DataSource::appendByte(std::uint8_t b)
{
    appendBytes(&b, 1);
}

void DataSource::appendCString(const char* s)
{
    if (s != nullptr)
        appendBytes(s, static_cast<std::int64_t>(std::strlen(s)));
}

void DataSource::appendInt32(std::int32_t v)
{
    // Goes out with the high byte first whatever the machine's byte order, and readInt32At reads
    // it back the same way.
    std::uint8_t b[4];
    storeBigEndian32(b, v);
    appendBytes(b, 4);
}

void DataSource::appendBytesAt(const std::uint8_t* data, std::int64_t start, std::int64_t count)
{
    appendBytes(data + start, count);
}

void DataSource::ensureImageExtension(UString& fileName, std::uint8_t type)
{
    UString wanted;
    getImageExtension(wanted, type);
    UString current;
    fileName.getExtension(current);
    // Case is ignored, so a name that ends in JPG already counts as having the jpg extension.
    if (!current.equalsIgnoreCase(wanted))
        fileName.appendComponent(wanted, ".");
}

UString& DataSource::getImageExtension(UString& out, std::uint8_t type)
{
    // Type 0 asks for the source's own type, which getImageType never reports as 0. Type 1 gives
    // jpg and any other value png.
    if (type == 0)
        type = getImageType();
    out = type == 1 ? "jpg" : "png";
    return out;
}

std::uint8_t DataSource::getImageType() const
{
    return m_imageType == 0 ? 1 : m_imageType;
}

// The old content is given up before the file is opened, so a failed load does not bring it back.
bool DataSource::loadFromFile(const UString& path)
{
    try {
        clear();
        DataFileSource file;
        file.open(path, 0, false, true);
        append(file);
        return true;
    } catch (...) {
        try {
            // Removes what a broken read may have appended; an error here is swallowed because the
            // answer is false either way.
            clear();
        } catch (...) {
        }
        return false;
    }
}

bool DataSource::saveToFile(const UString& path)
{
    try {
        if (length() < kSaveThroughMemoryBelow) {
            DataBuffer buffer;
            buffer.append(*this);
            return buffer.saveToFile(path);
        }
        DataFileSource file;
        file.open(path, 1, false, true);
        file.append(*this);
        // Flushed inside the try, so that an error in the last step turns into false instead of
        // being lost when the file object is destroyed.
        file.flush();
        return true;
    } catch (...) {
        return false;
    }
}

bool DataSource::saveToFileSafely(const UString& path, bool safe, int mode)
{
    const std::string target = fileio::filePathOf(path);
    if (!safe)
        return saveToFile(path);
    // The content is produced by writeContentTo on the descriptor the replacement hands over. The
    // mode argument matters only on this path.
    return fileio::replaceFileAtomically(
               target, [this](int fd) { return writeContentTo(fd); }, mode)
        .ok();
}

SystemResult DataSource::writeContentTo(int fd)
{
    return writeRangeAt(fd, 0, length(), 0);
}

SystemResult DataSource::writeRangeAt(int fd, std::int64_t offset, std::int64_t count, std::int64_t toOffset)
{
    // Bytes that lie in a file are copied inside the kernel: no pass through this process's
    // memory, which costs as much again as the write itself.
    try {
        DataFileSource* file = getFileSource();
        // A false answer means that no direct copy is possible, and the chunk loop below does the
        // work; an exception of type CException becomes EIO instead of a second attempt.
        if (file != nullptr ? file->copyRangeTo(offset, count, fd, toOffset)
                            : copyRangeTo(offset, count, fd, toOffset))
            return SystemResult::success();
    } catch (const CException&) {
        return SystemResult::failure(EIO);
    }
    // The chunk gets at least one byte even for an empty range, for which the loop then does not
    // run.
    ByteChunk chunk(std::min(std::max<std::int64_t>(count, 1), kCopyChunk));
    for (std::int64_t pos = 0; pos < count;) {
        const std::int64_t n = std::min(chunk.size(), count - pos);
        read(chunk.data(), offset + pos, n);
        if (const SystemResult written = fileio::writeAt(fd, chunk.data(), n, toOffset + pos); !written.ok())
            return written;
        pos += n;
    }
    return SystemResult::success();
}

// The default answer, no direct copy, which sends writeRangeAt to its chunk loop.
bool DataSource::copyRangeTo(std::int64_t, std::int64_t, int, std::int64_t)
{
    return false;
}

void DataSource::takeFrom(DataSource& other)
{
    clear();
    append(other);
    // The other source is emptied only after the append went through, so a failed append leaves
    // its content in place.
    other.clear();
}

bool DataSource::detectFileType(UString& out)
{
    out.clear();
    // Eight bytes is the longest signature, so each comparison stays inside head. A shorter source
    // is not recognised, even if it starts with the two bytes of a bmp.
    if (length() < 8)
        return false;
    std::uint8_t head[8];
    read(head, 0, 8);
    for (const Signature& s : kSignatures) {
        if (std::memcmp(head, s.bytes, s.length) == 0) {
            out = s.type;
            return true;
        }
    }
    return false;
}

bool DataSource::isZip()
{
    if (length() < 4)
        return false;
    std::int32_t v = 0;
    readInt32At(v, 0);
    // These are the bytes 'P', 'K', 3 and 4 read with the high byte first, the same mark as in
    // kSignatures.
    return v == 0x504B0304;
}

bool DataSource::isPDF()
{
    // The range of 10 bytes only bounds the search; the mark has to stand at position 0, so one
    // found at 3 does not count.
    return offset("%PDF", 0, 10) == 0;
}

std::int64_t DataSource::fileExtent(std::int64_t offset, std::int64_t count, int&, std::int64_t&)
{
    // Subtracting offset from the length avoids the overflow that offset + count could have with
    // very large values.
    if (offset < 0 || count < 0 || count > length() - offset)
        raiseUnexpectedRange();
    return 0;
}

DataFileSource* DataSource::getFileSource()
{
    return nullptr;
}

void DataSource::readInt32At(std::int32_t& out, std::int64_t offset)
{
    std::uint8_t b[4];
    read(b, offset, 4);
    out = loadBigEndian32(b);
}

void DataSource::writeInt32At(std::int32_t v, std::int64_t offset)
{
    std::uint8_t b[4];
    storeBigEndian32(b, v);
    write(b, offset, 4);
}

std::uint8_t DataSource::byteAt(std::int64_t offset)
{
    std::uint8_t b = 0;
    read(&b, offset, 1);
    return b;
}

void DataSource::setByteAt(std::uint8_t b, std::int64_t offset)
{
    write(&b, offset, 1);
}

UString& DataSource::getString(UString& out, std::int32_t from, std::int32_t to)
{
    const std::int64_t len = length();
    // The range is half open: from 2 to 5 takes bytes 2, 3 and 4, and equal ends give an empty
    // string.
    if (from < 0 || to > len || to < from)
        raiseUnexpectedRange();
    if (to == from) {
        out.clear();
        return out;
    }
    int codePage = 0;
    // A slice that starts later does not carry the source's leading bytes, so the encoding is
    // looked up in the first four bytes. A slice from 0 brings them along itself.
    if (from > 0 && len > 4) {
        char head[4];
        read(head, 0, 4);
        detectTextEncoding(head, 4, nullptr, &codePage);
    }
    DataBuffer slice;
    slice.appendDLL(*this, from, to - from);
    out.assignBytes(reinterpret_cast<const char*>(slice.data()), slice.length(), 0);
    // The encoding found at the head is only a fallback for a slice whose own bytes did not settle
    // one.
    if (out.getCodePage() == 0)
        out.setCodePage(codePage);
    return out;
}

std::int32_t DataSource::countOccurrences(const char* s, std::int64_t from, std::int64_t to)
{
    std::int32_t count = 0;
    // The search goes on one byte after each hit, so overlapping matches count: "aa" occurs three
    // times in "aaaa".
    for (std::int64_t at = offset(s, from, to); at != -1; at = offset(s, at + 1, to))
        ++count;
    return count;
}

bool DataSource::startsWith(const char* s)
{
    // The range is exactly as long as the text, so only position 0 can match. An empty text gives
    // false.
    return offset(s, 0, static_cast<std::int64_t>(std::strlen(s))) != -1;
}

// Finds the first match that lies wholly between from and to, where to is exclusive and -1 means
// the end. For 25,000 bytes and a short pattern the window holds 10,000: the first read ends at
// 10,000, and each later one keeps 5,000 bytes and adds 5,000, ending at 15,000, 20,000 and
// 25,000.
std::int64_t DataSource::offset(const void* pattern, std::int64_t patternLength, std::int64_t from,
                                const void* altPattern, std::int64_t to)
{
    const std::int64_t len = length();
    checkFits32(len);
    if (to == -1 || to > len)
        to = len;
    // An empty range is settled before the bounds check, so from equal to to gives -1 instead of
    // an error. countOccurrences relies on this when its last match ends the range.
    if (patternLength <= 0 || to == 0 || to == from || len < patternLength)
        return -1;
    if (from < 0 || from > to)
        raiseUnexpectedRange();
    const auto* p = static_cast<const std::uint8_t*>(pattern);
    const auto* alt = static_cast<const std::uint8_t*>(altPattern);
    const std::int64_t range = to - from;
    const std::int64_t windowSize = searchWindowSize(range, patternLength);
    const std::int64_t keep = windowSize / 2;
    ByteChunk window(windowSize);
    std::uint8_t* w = window.data();

    std::int64_t valid = std::min(windowSize, range);
    read(w, from, valid);
    std::int64_t next = from + valid; // source position of the first unread byte
    for (;;) {
        // The source position of w[0]; after the second read of a long search it is 15,000 -
        // 10,000 = 5,000.
        const std::int64_t base = next - valid;
        for (std::int64_t s = 0; valid - s - patternLength + 1 > 0;) {
            const std::int64_t last = valid - patternLength; // last index where a match fits
            std::int64_t i = s;
            // Skips quickly to a byte that can start a match; the full comparison runs only there.
            while (i <= last && w[i] != p[0] && (alt == nullptr || w[i] != alt[0]))
                ++i;
            if (i > last)
                break;
            if (windowMatches(w + i, p, alt, patternLength))
                return base + i;
            s = i + 1;
        }
        if (next >= to)
            return -1;
        // Keep the window's tail so that a match crossing into the next bytes is still seen.
        const std::int64_t kept = std::min(keep, valid);
        // The two areas can overlap, which memmove allows and memcpy does not.
        std::memmove(w, w + valid - kept, static_cast<std::size_t>(kept));
        const std::int64_t n = std::min(windowSize - kept, to - next);
        read(w + kept, next, n);
        next += n;
        valid = kept + n;
    }
}

std::int64_t DataSource::offsetIgnoreCase(const char* s, std::int64_t from, std::int64_t to)
{
    // The text is decoded as UString decodes it (byte-order mark or UTF-8 detected); both case
    // forms keep the detected code page for their 8-bit form.
    UString lower(s);
    UString upper(s);
    lower.toLowerCase();
    upper.toUpperCase();
    std::int64_t lowerLength = 0;
    std::int64_t upperLength = 0;
    const char* lowerForm = lower.toMultiByteSafe(kCodePageOwn, &lowerLength);
    const std::string lowerBytes(lowerForm, static_cast<std::size_t>(lowerLength));
    const char* upperForm = upper.toMultiByteSafe(kCodePageOwn, &upperLength);
    const std::string upperBytes(upperForm, static_cast<std::size_t>(upperLength));
    // The shorter form sets the length, so that neither buffer is read past its end when a change
    // of case changes the number of bytes.
    const auto n = static_cast<std::int64_t>(std::min(lowerBytes.size(), upperBytes.size()));
    return offset(lowerBytes.data(), n, from, upperBytes.data(), to);
}

std::int64_t DataSource::offset(const char* s, std::int64_t from, std::int64_t to)
{
    return offset(s, static_cast<std::int64_t>(std::strlen(s)), from, nullptr, to);
}

bool DataSource::containsIgnoreCase(const char* s, std::int64_t from, std::int64_t to)
{
    return offsetIgnoreCase(s, from, to) != -1;
}

bool DataSource::contains(const char* s, std::int64_t from, std::int64_t to)
{
    return offset(s, from, to) != -1;
}

bool DataSource::endsWith(const char* s)
{
    const auto n = static_cast<std::int64_t>(std::strlen(s));
    const std::int64_t len = length();
    // An empty text is never a suffix here, in line with startsWith.
    if (n == 0 || len < n)
        return false;
    ByteChunk tail(n);
    read(tail.data(), len - n, n);
    return std::memcmp(tail.data(), s, static_cast<std::size_t>(n)) == 0;
}

std::int64_t DataSource::lastOffset(const char* s, std::int64_t before)
{
    return lastOffset(s, static_cast<std::int64_t>(std::strlen(s)), before);
}

// Finds the last match that ends at or before the exclusive position before, where -1 means the
// end of the source. The window starts at the far end and moves toward 0, and each window is
// scanned from its back, so the first hit is the last occurrence.
std::int64_t DataSource::lastOffset(const void* pattern, std::int64_t patternLength, std::int64_t before)
{
    const std::int64_t len = length();
    if (before == -1)
        before = len;
    if (patternLength <= 0 || before == 0)
        return -1;
    if (before < 0 || before > len)
        raiseUnexpectedRange();
    const auto* p = static_cast<const std::uint8_t*>(pattern);
    const std::int64_t windowSize = searchWindowSize(before, patternLength);
    const std::int64_t keep = windowSize / 2;
    ByteChunk window(windowSize);
    std::uint8_t* w = window.data();

    std::int64_t start = std::max<std::int64_t>(0, before - windowSize);
    std::int64_t valid = std::min(before - start, windowSize);
    read(w, start, valid);
    for (;;) {
        for (std::int64_t i = valid - patternLength; i >= 0; --i) {
            if (windowMatches(w + i, p, nullptr, patternLength))
                return start + i;
        }
        if (start == 0)
            return -1;
        // Keep the window's head so that a match crossing into the earlier bytes is still seen.
        const std::int64_t kept = std::min(keep, valid);
        // Near the beginning fewer bytes are left than fit: with 5,000 kept and start at 3,000, m
        // is 3,000 and the next window holds 8,000 valid bytes from position 0.
        const std::int64_t m = std::min(windowSize - kept, start);
        // The kept head moves up first, because the read below overwrites the front of the window.
        std::memmove(w + m, w, static_cast<std::size_t>(kept));
        read(w, start - m, m);
        start -= m;
        valid = kept + m;
    }
}

bool DataSource::isEqual(DataSource& other)
{
    const std::int64_t len = length();
    // Equal lengths also let one position and one count serve both sources in the loop below.
    if (len != other.length())
        return false;
    if (len == 0)
        return true;
    const std::int64_t chunkSize = std::min(len, kSearchWindow);
    ByteChunk mine(chunkSize);
    ByteChunk theirs(chunkSize);
    for (std::int64_t pos = 0; pos < len;) {
        const std::int64_t n = std::min(chunkSize, len - pos);
        read(mine.data(), pos, n);
        other.read(theirs.data(), pos, n);
        if (std::memcmp(mine.data(), theirs.data(), static_cast<std::size_t>(n)) != 0)
            return false;
        pos += n;
    }
    return true;
}

} // namespace pelrano
