#pragma once

#include <cstdint>
#include <memory>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_wrapper.h"
#include "core/bytes/data_source.h"

namespace pelrano {

// The DataSource whose bytes live in a file: the file's bytes from the start offset on,
// followed by the bytes of a write-back cache. Appends collect in the cache until it would
// reach the cache limit (10,000 bytes unless set; appends at or above the limit go straight
// to the file); every other use of the file writes the cache out first. With a cache limit of
// -1 (memory mode) no file is used for data and the cache holds everything.
//
// Several sources can view one open file (DataFileWrapper, shared through std::shared_ptr)
// from different start offsets without copying; dropping bytes from the front only moves the
// start offset; truncation is lazy (see DataFileWrapper).
//
// Failures (AppException): kErrUnexpected "DataFileSource no file" when an operation needs a file
// and none is attached; 114 (translated "ERR_UNEXPECTED") for a negative content length, a bad
// range, or removing more than the content; the file stages' codes of DataFileWrapper.
// Destruction writes pending data when the file exists on disk, ignoring errors. One thread at a
// time; sources sharing a file must be used on one thread.
class DataFileSource : public DataSource {
public:
    DataFileSource() = default;
    // Shares other's file from other's start offset (other writes its cache out first).
    explicit DataFileSource(DataFileSource& other);
    ~DataFileSource() override;
    DataFileSource& operator=(const DataFileSource&) = delete;

    using DataSource::unzipFrom;
    using DataSource::zipTo;

    // A whole file source (count -1 or to its end) appended to an empty source is attached
    // (direct open, no file yet, source read-only) or copied file to file; a range of another
    // file-backed source is copied file to file inside the kernel where it can; anything else
    // is copied byte-wise.
    void appendDLL(DataSource& src, std::int64_t offset, std::int64_t count) override;
    void appendBytes(const void* data, std::int64_t count) override;
    // With direct open on an empty source: attaches the file itself read-only (false when it
    // cannot be opened). A source already on this path answers true. Else byte-wise.
    [[nodiscard]] bool loadFromFile(const UString& path) override;
    // A whole-file source is copied file to file (through a synced temporary file renamed
    // into place); otherwise the bytes are written.
    [[nodiscard]] bool saveToFile(const UString& path) override;
    // Another DataFileSource's file, cache and offsets are taken over; other keeps neither. A
    // DataBuffer's block becomes the cache without copying when no file is attached and the
    // bytes stay under the cache limit (or in memory mode).
    void takeFrom(DataSource& other) override;
    // Without an attached file, out takes the content's memory over without copying it and this
    // source is left empty; false, changing nothing, when a file is attached.
    [[nodiscard]] bool moveMemoryTo(DataBuffer& out);
    // Without an attached file: the free memory behind the content where bytes can be put before
    // appendInPlace counts them in, and room := how many fit (below the cache limit); null with
    // a file attached or no room.
    std::uint8_t* memoryRoom(std::int64_t& room);
    // Counts count bytes put at memoryRoom in as appended (count beyond its room raises
    // kErrRange).
    void appendInPlace(std::int64_t count);
    DataFileSource* getFileSource() override { return this; }
    // offset and count must not be negative (kErrRange); reads past the file's logical end raise
    // kErrFileRead "Read overflow".
    void read(void* dest, std::int64_t offset, std::int64_t count) override;
    // Overwrites content in place; a range beyond the content raises kErrRange (never grows).
    void write(const void* src, std::int64_t offset, std::int64_t count) override;
    std::int64_t length() override;
    // Empties the content and the file.
    void clear() override;
    // Cuts the content to n bytes (lazy truncation of the file; growing raises kErrUnexpected).
    void setLength(std::int64_t n) override;
    void removeFromStart(std::int64_t n) override;

    bool isAtFileStart() const { return m_startOffset == 0; }
    bool isFileShared() const { return m_file && m_file.use_count() > 1; }
    std::uint8_t getFileMode();
    // Reopens the file in the new mode (mode 1 empties it) and re-reads its size.
    void setFileMode(std::uint8_t mode);
    void shareFileFrom(DataFileSource& other, std::int64_t offset);
    // The attached file; kErrUnexpected "DataFileSource no file" when none.
    DataFileWrapper& getFile();
    bool hasFile() const { return m_file != nullptr; }
    void setFile(std::shared_ptr<DataFileWrapper> file);
    // Flushes, then lets go of the file.
    void closeFile();
    // Clears, then closes the file with deletion allowed (a delete-on-close file is removed,
    // another stays, empty).
    void deleteFile();
    void setDirectOpen(bool on) { m_directOpen = on; }
    void setStartOffset(std::int64_t offset) { m_startOffset = offset; }
    std::int64_t getStartOffset() const { return m_startOffset; }
    // Attaches a new file at path in mode 0, 1 or 2 (see DataFileWrapper); with openNow it is
    // opened at once and its size read (kErrFileOpen when it cannot be opened within 2 seconds).
    void open(const UString& path, std::uint8_t mode, bool deleteOnClose, bool openNow);
    // Flushes, then out := the file's path.
    UString& getPath(UString& out);
    // Flushes, then moves the file to newPath (never over an existing file: 146).
    void renameFile(const UString& newPath);
    void setDeleteOnClose(bool on);
    // -1: memory mode.
    void setCacheLimit(std::int64_t limit) { m_cacheLimit = limit; }
    // Makes room for `bytes` bytes in the memory cache at once, so that a large content known in
    // advance is not moved block by block as it grows.
    void reserveCache(std::int64_t bytes) { m_cache.ensureCapacity(bytes); }
    // The content lives in an attached file (not in memory mode), so another source can view it
    // by sharing the file.
    bool sharesFileContent() const { return m_file != nullptr && !inMemoryMode(); }
    void refreshSize();
    void flush();
    // Unless in memory mode, appends the cached bytes to the file and empties the cache.
    void writeCache();
    // Copies count bytes of the content at offset to toOffset of the open file toFd straight
    // from this source's file, inside the kernel where it can (the cache is written out
    // first). False, copying nothing, when the content is not file-backed (the caller copies
    // through memory); a failed copy raises as appendRange does.
    [[nodiscard]] bool copyRangeTo(std::int64_t offset, std::int64_t count, int toFd,
                                   std::int64_t toOffset) override;
    // The bytes in the attached file (opened when closed); the cached bytes behind them lie in no
    // file until written out, which this does first where the file takes writes.
    std::int64_t fileExtent(std::int64_t offset, std::int64_t count, int& fd,
                            std::int64_t& fileOffset) override;
    // Closes the file's handle without deleting it; it reopens on the next use.
    void closeHandle();

private:
    bool inMemoryMode() const { return m_cacheLimit == -1; }
    // Appends count bytes (-1: to the end) of source's content from offset straight from its
    // file; false, doing nothing, when this source or source is not file-backed.
    [[nodiscard]] bool appendFileRange(DataFileSource& source, std::int64_t offset, std::int64_t count);
    bool fileServes();

    std::shared_ptr<DataFileWrapper> m_file;
    DataBuffer m_cache;
    std::int64_t m_cacheLimit = 10000;
    std::int64_t m_startOffset = 0;
    bool m_directOpen = false;
};

} // namespace pelrano
