#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/streams/data_stream.h"
#include "core/streams/streamable_object.h"
#include "core/text/list.h"
#include "core/text/ustring.h"

namespace pelrano {

// A run of bytes of a source the range does not own.
struct ClipRange {
    DataSource* source = nullptr;
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

// One item of a clip: a type word ("text", "url", "jpg", "public.png", "public.data" or any
// word a phone sends; compared exactly), a name (a file name, possibly empty) and its bytes.
//
// The bytes are either the item's own buffer (getData) or ranges of another source, as a
// received clip's items are slices of the request's file-backed body: a slice is never read
// into memory unless a caller asks for it (readBytes), so items of any size are saved and
// joined file to file. The sources of the ranges must outlive the item (ClipboardData keeps the
// received body for its items). One thread at a time.
class ClipboardItem : public StreamableObject {
public:
    static constexpr std::uint16_t kClassCode = 76; // 'L'

    ClipboardItem() = default;
    explicit ClipboardItem(const char* type) : type(type) {}
    ~ClipboardItem() override = default;

    // The item's own buffer, made empty on first use; the item's bytes are from then on this
    // buffer's (ranges added before are dropped).
    DataBuffer& getData();
    // Appends a slice of `source` to the item's bytes; an item that had its own buffer keeps
    // it as its first slice.
    void addRange(DataSource& source, std::int64_t offset, std::int64_t length);
    // Appends the other item's slices (its own buffer by reference: it must outlive this one).
    void addRangesOf(ClipboardItem& other);
    // The item's bytes as slices in order (its own buffer as one slice).
    std::vector<ClipRange> slices();
    // The slices of n bytes from offset (fewer past the end).
    std::vector<ClipRange> slices(std::int64_t offset, std::int64_t n);
    std::int64_t dataLength();
    // n bytes from offset of the item's bytes into dest; a range outside raises kErrRange.
    void readBytes(void* dest, std::int64_t offset, std::int64_t n);
    // All bytes into out (emptied first) when there are at most `limit`; false otherwise.
    bool readAll(DataBuffer& out, std::int64_t limit);

    // The record of the older clip stream: type, data (int32 count and bytes), and from object
    // version 2 on the name. Writing an item without bytes writes a count of 0.
    void write(DataStream& stream) const override;
    // Replaces the bytes by a new own buffer; the name is read only from object version 2 on.
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }

    UString type;
    UString name;

private:
    std::unique_ptr<DataBuffer> m_data;
    std::vector<ClipRange> m_ranges;
};

// A clip: its items in order, owned. A received clip also owns the source its items' slices
// point into (setBacking).
class ClipboardData : public CoreClass {
public:
    ClipboardData() = default;
    ~ClipboardData() override;
    ClipboardData(const ClipboardData&) = delete;
    ClipboardData& operator=(const ClipboardData&) = delete;

    // Deletes every item (the backing stays).
    void clear();
    // Appends the item, which the clip owns from then on; returns it.
    ClipboardItem* add(ClipboardItem* item);
    // The counted object list of the older clip stream.
    void write(DataStream& stream) const;
    // Replaces the items by the stream's list (0 to 10,000,000 items, each of class 76); the
    // items read before a failure stay.
    void read(DataStream& stream);

    // Keeps the source the items' slices point into for as long as the clip lives.
    void setBacking(std::unique_ptr<DataSource> backing);
    DataSource* backing() { return m_backing.get(); }

private:
    // Declared before the items, so that the items go first.
    std::unique_ptr<DataSource> m_backing;

public:
    List<ClipboardItem> items{true, 10};
};

// The stream of the older clip layout: object version 2, not enciphered; its factory makes a
// ClipboardItem for class code 76 and leaves every other code to the base (kErrUnknownClass).
class ClipboardDataStream : public DataStream {
public:
    ClipboardDataStream() : DataStream(2, false) {}
    std::unique_ptr<StreamableObject> createObject(std::uint16_t classCode) override;
};

} // namespace pelrano
