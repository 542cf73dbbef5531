#pragma once

#include <cstdint>

#include "core/bytes/data_source.h"
#include "core/text/list.h"

namespace pelrano {

// A DataSource whose bytes are those of an ordered list of other sources (its parts), read
// one after the other as a single run. Messages are assembled from pieces without copying
// them: bytes go into memory parts, files into parts that share the open file, so a body of
// XML text and attached files of any size is built and written out without loading the
// files into memory.
//
// The collection owns its parts. Its length is always the sum of the parts' lengths minus the
// bytes dropped from the front not yet taken off the parts (nothing is cached). It never
// grows by writing and only shrinks by setLength.
//
// Failures: kErrRange (translated "ERR_UNEXPECTED") for a negative total length, a read or write
// past the last part, and setLength to a larger or negative length; parts' failures pass
// through (what the parts before the failing one did stays done). One thread at a time.
class DataCollection : public DataSource {
public:
    DataCollection() = default;
    ~DataCollection() override = default;
    DataCollection(const DataCollection&) = delete;
    DataCollection& operator=(const DataCollection&) = delete;

    // A DataBuffer is copied into the last memory part; a DataFileSource becomes a part that
    // shares its file from its start offset (one whose bytes are not in a file, without a file
    // or in memory mode, is copied); a DataFdSource becomes a part sharing its descriptor; a
    // DataSourceDummy is copied as a part; another
    // collection's parts are appended one by one by these rules; any other source is copied.
    void appendSource(DataSource& src) override;
    // Into the last part when it is a DataBuffer, else into a new DataBuffer part.
    void appendBytes(const void* data, std::int64_t count) override;
    // A collection that is exactly one file part saves through that part (a file copy).
    [[nodiscard]] bool saveToFile(const UString& path) override;
    // The one file part when nothing is consumed and it is the only part; else null.
    DataFileSource* getFileSource() override;
    // Part by part: a file part's range is copied from its file inside the kernel
    // (DataFileSource::copyRangeTo), so a received body reaches the new file in one write
    // without passing through memory; the other parts are written from memory.
    SystemResult writeContentTo(int fd) override;
    void read(void* dest, std::int64_t offset, std::int64_t count) override;
    void write(const void* src, std::int64_t offset, std::int64_t count) override;
    std::int64_t length() override;
    void clear() override;
    void setLength(std::int64_t n) override;
    void removeFromStart(std::int64_t n) override;

    // The part list itself (it owns the parts), for callers that walk them.
    List<DataSource>& getParts() { return m_parts; }
    std::int32_t partCount() const { return m_parts.count(); }
    // The part at index; outside the list raises the list's index error (kErrListIndex).
    DataSource& getPart(std::int32_t index) { return *m_parts.get(index); }
    // The bytes at the start that memory parts hold: read without touching a file.
    std::int64_t leadingMemoryLength();

private:
    std::int64_t partsLength();
    // Walks the parts over [offset, offset + count), calling step(part, offsetInPart,
    // offsetInRun, n) for each share; raises kErrRange when the range runs past the last part.
    template <typename Step> void walk(std::int64_t offset, std::int64_t count, Step step);

    void appendPart(std::unique_ptr<DataSource> part);

    List<DataSource> m_parts{true};
    std::int64_t m_consumed = 0;
};

} // namespace pelrano
