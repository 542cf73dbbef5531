#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/bytes/byte_chunk.h"
#include "core/bytes/data_source.h"

namespace pelrano {

// The in-memory DataSource: one contiguous block of bytes that the buffer owns, with a 64-bit
// length and capacity, grown in steps that rise with the size (1,000 bytes up to 100,000,000
// per step). Besides the DataSource operations it edits in place (insert, remove, prepend,
// byte and pattern replacement), gives direct access to its memory, an MD5 digest in hex,
// and whole-file load and save.
//
// Invariants: 0 <= length <= capacity; capacity 0 means no block. Bytes between length and
// capacity are undefined. Growth always moves the bytes into a fresh block, so pointers from
// data()/pointerAt() are valid only until the next operation that lengthens the buffer.
//
// Failures (AppException): an offset or range outside the data, setLength above the capacity,
// resize below 0: 114 (translated "ERR_UNEXPECTED"); a count, end or current length above
// 2,147,483,647 where a 32-bit run is needed: kErrRange "Too large for 32bit function"; no
// memory: kErrMemory ("ERR_MEMORY"). The buffer is unchanged after each of them. The file
// operations raise nothing and answer false. One thread at a time; no lock.
class DataBuffer : public DataSource {
public:
    DataBuffer() = default;
    ~DataBuffer() override = default;
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;
    // Takes over other's block; other is left empty without memory.
    DataBuffer(DataBuffer&& other) noexcept
        : DataSource(other), m_data(std::move(other.m_data)), m_length(other.m_length),
          m_capacity(other.m_capacity)
    {
        other.m_length = 0;
        other.m_capacity = 0;
    }

    using DataSource::lastOffset;
    using DataSource::offset;

    void appendSource(DataSource& src) override;
    // A DataBuffer source is copied straight from its memory; offset < 0 or offset + count
    // beyond it raises kErrRange. Other sources go the DataSource way.
    void appendDLL(DataSource& src, std::int64_t offset, std::int64_t count) override;
    void appendByte(std::uint8_t b) override;
    // count <= 0 does nothing. Bytes from inside this buffer may be appended.
    void appendBytes(const void* data, std::int64_t count) override;
    // Replaces the content by the whole file (read shared with other readers). A missing or
    // unreadable file, or one above 2,147,483,647 bytes, answers false and leaves it empty.
    [[nodiscard]] bool loadFromFile(const UString& path) override;
    // Removes what is at path, then creates the file anew and writes all bytes (no temporary
    // file: saveToFileSafely is the safe form). Answers whether everything was written.
    [[nodiscard]] bool saveToFile(const UString& path) override;
    // A DataBuffer's block is taken over without copying; other sources go the DataSource way.
    void takeFrom(DataSource& other) override;
    // 0 <= offset < length, else 114.
    std::uint8_t byteAt(std::int64_t offset) override;
    std::int64_t offset(const void* pattern, std::int64_t patternLength, std::int64_t from,
                        const void* altPattern, std::int64_t to) override;
    // Unlike the DataSource form, only the start of the match must lie below `before`.
    std::int64_t lastOffset(const void* pattern, std::int64_t patternLength, std::int64_t before) override;
    bool isEqual(DataSource& other) override;
    bool looksLikeBase64() override;

    void read(void* dest, std::int64_t offset, std::int64_t count) override;
    // Overwrites bytes in place; never grows the buffer.
    void write(const void* src, std::int64_t offset, std::int64_t count) override;
    std::int64_t length() override { return m_length; }
    // Length 0; the block stays.
    void clear() override { m_length = 0; }
    // n must lie in [0, capacity]; never allocates.
    void setLength(std::int64_t n) override;
    void removeFromStart(std::int64_t count) override;
    // Cuts count bytes (0 <= count <= length, else 114) off the front without moving the rest:
    // the block's start is given up (the capacity shrinks by count) until the block is freed.
    // For a few bytes before a large content (a message behind its reply line).
    void dropFront(std::int64_t count);
    // The DataSource reading, decoded straight from the buffer's memory.
    UString& getString(UString& out, std::int32_t from, std::int32_t to) override;

    // out := the lowercase hexadecimal MD5 digest of the bytes; empty for an empty buffer.
    virtual void md5Hex(UString& out);
    virtual void prepend(const void* src, std::int64_t count);
    // 0 <= offset <= length, else 114; inserting at the length appends.
    virtual void insertAt(std::int64_t offset, const void* src, std::int64_t count);
    virtual void removeRange(std::int64_t offset, std::int64_t count);
    virtual void replaceByte(std::uint8_t from, std::uint8_t to);
    virtual void replaceAll(const char* pattern, const char* replacement);
    // Replaces every occurrence, left to right; bytes of an inserted replacement never take
    // part in a later match. Pattern and replacement may lie inside the buffer. The work is
    // linear in the length (a pass to count, one to rewrite); the buffer is unchanged when the
    // memory for a longer result cannot be had.
    virtual void replaceAll(const void* pattern, std::int64_t patternLength, const void* replacement,
                            std::int64_t replacementLength);
    // Grows the block to hold n bytes (n < 0 raises kErrRange), then length := n.
    virtual void resize(std::int64_t n);
    // The block; null while no memory is held.
    virtual std::uint8_t* data() { return m_data.get(); }
    // Address of the byte at offset; 0 <= offset < length, else 114.
    virtual std::uint8_t* pointerAt(std::int64_t offset);

    std::int64_t capacity() const { return m_capacity; }
    // Length 0; with freeMemory the block is freed too.
    void reset(bool freeMemory);
    // Growth rule: a block of needed + step bytes, the step chosen from needed.
    void ensureCapacity(std::int64_t needed);
    // Grows the block to exactly n bytes when it holds fewer, for a size known in advance: many
    // small buffers filled once then hold no growth step each.
    void reserveExactly(std::int64_t n);

private:
    void checkRange(std::int64_t offset, std::int64_t count) const;

    ByteBlock m_data;
    std::int64_t m_length = 0;
    std::int64_t m_capacity = 0;
};

// The bytes of a source for reading them all at once: a buffer's own memory, any other source
// (and `out`, a buffer about to be rewritten from them; may be null) read into `copy`. Valid
// while neither the source nor `copy` changes.
const std::uint8_t* sourceBytes(DataSource& source, const DataBuffer* out, std::vector<std::uint8_t>& copy);

} // namespace pelrano
