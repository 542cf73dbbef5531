#pragma once

#include <cstdint>

#include "core/errors/system_result.h"
#include "core/text/core_class.h"

namespace pelrano {

class DataFileSource;
class UString;

// Largest number of bytes an inflate of outside data may produce unless the caller passes a
// smaller cap (XML and envelope readers do). Past the cap the inflate fails with kErrZip.
inline constexpr std::int64_t kMaxInflatedBytes = std::int64_t{1} << 30;

// A byte of Base64 text: the standard alphabet, "=", CR or LF.
bool isBase64TextByte(std::uint8_t c);

// The program's abstract random-access byte container: a run of bytes addressed by signed
// 64-bit offsets that can be read, written, grown at the end, cut from the front and cut to a
// length. DataBuffer (memory), DataFileSource (a file), DataCollection (other sources read
// as one) and DataSourceDummy (zeros of a given length) implement it.
//
// Subclasses supply seven primitives (appendBytes, read, write, length, clear, setLength,
// removeFromStart); every other operation is built on them here and may be overridden for
// speed with the same results and failures. Range checks belong to the primitives: the
// operations below pass caller offsets on unchecked unless they say otherwise.
//
// Integers are stored 32-bit big-endian. Searches, comparisons and the Base64 test hold one
// window of at most 10,000 bytes (twice the pattern when that is longer); copies between
// sources go in chunks of at most 100,000 bytes, so file-backed sources of any size work.
//
// Ownership: a source owns its bytes; operations that take another source only read it
// (takeFrom empties it). Failures are AppExceptions (codes in each operation). A source is
// used by one thread at a time and has no lock.
class DataSource : public CoreClass {
public:
    DataSource() = default;
    ~DataSource() override = default;
    DataSource& operator=(const DataSource&) = delete;

    // Appending. Code that appends calls the append overloads; subclasses override the named
    // operations, every one of which ends in appendBytes unless overridden higher up.
    virtual void appendSource(DataSource& src);
    // count bytes of src from offset; count -1 means to the end of src; count <= 0 appends nothing.
    virtual void appendDLL(DataSource& src, std::int64_t offset, std::int64_t count);
    // The text's 8-bit form in its own code page, up to its first NUL; with withBom and a
    // UTF-8 text not already starting with 0xEF, the bytes EF BB BF first.
    virtual void appendText(const UString& text, bool withBom);
    virtual void appendByte(std::uint8_t b);
    virtual void appendCString(const char* s);
    virtual void appendInt32(std::int32_t v);
    virtual void appendBytesAt(const std::uint8_t* data, std::int64_t start, std::int64_t count);
    virtual void appendBytes(const void* data, std::int64_t count) = 0;

    // Image type: 0 reads as 1 (JPEG); any other non-zero value means PNG. Never changed by
    // the byte sources after construction.
    virtual void ensureImageExtension(UString& fileName, std::uint8_t type);
    virtual UString& getImageExtension(UString& out, std::uint8_t type);
    virtual std::uint8_t getImageType() const;

    // Whole-file operations. loadFromFile replaces the content by the file's bytes; on any
    // failure it answers false and leaves the source empty. saveToFile writes the content
    // (through memory below 20,000,000 bytes, streamed above) and answers false on failure.
    [[nodiscard]] virtual bool loadFromFile(const UString& path);
    [[nodiscard]] virtual bool saveToFile(const UString& path);
    // With safe set: writes a temporary file in the same folder (created exclusively, mode 0600,
    // then given `mode`, or with a negative mode the old file's permissions when one exists),
    // syncs it to disk and renames it to path, so path holds either the old or the complete new
    // content, and a new file stays private to the user unless `mode` says otherwise. On failure
    // the temporary file is removed, the old file is untouched and the answer is false. Without
    // safe: saveToFile.
    [[nodiscard]] virtual bool saveToFileSafely(const UString& path, bool safe, int mode = -1);
    // Writes the whole content to the start of the open, empty file fd (saveToFileSafely's
    // temporary file): success, or the failure of the first failing write.
    virtual SystemResult writeContentTo(int fd);
    // Writes count bytes of the content from offset to toOffset of the open file fd: inside the
    // kernel when the content is file-backed (getFileSource, or copyRangeTo of the source
    // itself), else through memory in chunks; the file position does not move. Success, or the
    // failure of the failing write (EIO for a copy that raised).
    SystemResult writeRangeAt(int fd, std::int64_t offset, std::int64_t count, std::int64_t toOffset);
    // Copies count bytes of the content at offset to toOffset of the open file toFd straight
    // from the file the content lies in, inside the kernel where it can. False, copying nothing,
    // when the content lies in no file (the caller copies through memory); a range outside the
    // content or a failed copy raises.
    [[nodiscard]] virtual bool copyRangeTo(std::int64_t offset, std::int64_t count, int toFd,
                                           std::int64_t toOffset);
    // Where the content's bytes from offset on lie in an open file, for a send straight from
    // that file: fd := its descriptor (owned by the source, valid while it lives and the range
    // is not cut), fileOffset := where the byte at offset lies in it; answers how many of the
    // next count bytes follow on in that file (at most count). 0 when they lie in no file (memory,
    // or bytes appended and not yet written out): the caller reads them. A range outside the
    // content raises kErrRange.
    virtual std::int64_t fileExtent(std::int64_t offset, std::int64_t count, int& fd,
                                    std::int64_t& fileOffset);
    // Replaces the content by other's, then empties other.
    virtual void takeFrom(DataSource& other);

    // File type from the first 8 bytes: "zip", "pdf", "jpg", "png", "gif", "tiff", "bmp" or
    // "ico"; false with an empty out when none matches or fewer than 8 bytes exist.
    virtual bool detectFileType(UString& out);
    virtual bool isZip();
    virtual bool isPDF();

    void append(DataSource& src) { appendSource(src); }
    void append(DataSource& src, std::int64_t offset, std::int64_t count) { appendDLL(src, offset, count); }
    void append(const UString& text, bool withBom) { appendText(text, withBom); }
    void append(std::uint8_t b) { appendByte(b); }
    void append(const char* s) { appendCString(s); }
    void append(std::int32_t v) { appendInt32(v); }
    void append(char c) { append(static_cast<std::uint8_t>(c)); }
    void append(const std::uint8_t* data, std::int64_t start, std::int64_t count)
    {
        appendBytesAt(data, start, count);
    }
    void append(const void* data, std::int64_t count) { appendBytes(data, count); }

    // Compression (zlib).
    // None clears its target first; bytes appended before a failure stay.
    // Appends the decompressed content of src (a zlib stream, or gzip data when gzip is set).
    // More than maxOutput decompressed bytes, input that ends before the compressed stream
    // does, and corrupt input raise kErrZip after the bytes decoded so far were appended.
    virtual void unzipFrom(DataSource& src, bool gzip, std::int64_t maxOutput = kMaxInflatedBytes);
    // Appends this content to dest as a zlib stream at level 9; an empty content appends nothing.
    virtual void zipTo(DataSource& dest);
    // Appends this content to dest as one gzip stream, the same data zipTo(DataFileSource&)
    // writes to a file, without a file; an empty content appends nothing.
    void gzipTo(DataSource& dest);
    // Appends the decompressed content of the gzip file behind file (a file that is not gzip
    // data passes through unchanged); afterwards file is read-only (mode 0) over that file.
    virtual void unzipFrom(DataFileSource& file, std::int64_t maxOutput = kMaxInflatedBytes);
    // Replaces the file behind file by this content as a gzip file; afterwards file is
    // read-only over the gzip file.
    virtual void zipTo(DataFileSource& file);

    // The single file behind this source, if any; null for the base.
    virtual DataFileSource* getFileSource();

    std::uint8_t operator[](std::int64_t offset) { return byteAt(offset); }
    virtual void readInt32At(std::int32_t& out, std::int64_t offset);
    virtual void writeInt32At(std::int32_t v, std::int64_t offset);
    virtual std::uint8_t byteAt(std::int64_t offset);
    virtual void setByteAt(std::uint8_t b, std::int64_t offset);

    // Bytes [from, to) decoded into out (encoding detected; a slice of data that starts with
    // a byte-order mark or UTF-8 takes that encoding). from < 0 or to > length raises kErrRange.
    virtual UString& getString(UString& out, std::int32_t from, std::int32_t to);

    // Searches. Ranges are [from, to) with to -1 meaning the end; results are offsets or -1.
    // A source longer than 2,147,483,647 bytes raises kErrRange "Too large for 32bit function";
    // from < 0 or from > to raises kErrRange (translated "ERR_UNEXPECTED").
    virtual std::int32_t countOccurrences(const char* s, std::int64_t from, std::int64_t to);
    virtual bool startsWith(const char* s);
    // First offset where every byte k equals pattern[k] or, when given, altPattern[k]
    // (altPattern has the same length), with the whole match inside [from, to).
    virtual std::int64_t offset(const void* pattern, std::int64_t patternLength, std::int64_t from,
                                const void* altPattern, std::int64_t to);
    virtual std::int64_t offsetIgnoreCase(const char* s, std::int64_t from, std::int64_t to);
    virtual std::int64_t offset(const char* s, std::int64_t from, std::int64_t to);
    virtual bool containsIgnoreCase(const char* s, std::int64_t from, std::int64_t to);
    virtual bool contains(const char* s, std::int64_t from, std::int64_t to);
    virtual bool endsWith(const char* s);
    // Last match lying wholly before `before` (-1: the end); before < -1 or past the end raises
    // kErrRange.
    virtual std::int64_t lastOffset(const char* s, std::int64_t before);
    virtual std::int64_t lastOffset(const void* pattern, std::int64_t patternLength, std::int64_t before);
    virtual bool isEqual(DataSource& other);
    // Every byte is a Base64 character, "=", CR or LF; false when empty.
    virtual bool looksLikeBase64();

    // Primitives.
    virtual void read(void* dest, std::int64_t offset, std::int64_t count) = 0;
    virtual void write(const void* src, std::int64_t offset, std::int64_t count) = 0;
    virtual std::int64_t length() = 0;
    virtual void clear() = 0;
    virtual void setLength(std::int64_t n) = 0;
    virtual void removeFromStart(std::int64_t n) = 0;
    virtual bool isEmpty() { return length() == 0; }

protected:
    DataSource(const DataSource& other) : CoreClass(other), m_imageType(other.m_imageType) {}

private:
    std::uint8_t m_imageType = 0;
};

} // namespace pelrano
