#pragma once

#include <cstdint>

#include "core/bytes/data_source.h"

namespace pelrano {

// A DataSource that has a length but holds no bytes: reads give zeros, writes change
// nothing, appending raises kErrUnexpected "Can't append". Stands in for content of a known size
// (a DataCollection keeps a copy of it as a part).
class DataSourceDummy : public DataSource {
public:
    explicit DataSourceDummy(std::int64_t length = 0) : m_length(length) {}
    DataSourceDummy(const DataSourceDummy& other) : DataSource(other), m_length(other.m_length) {}
    ~DataSourceDummy() override = default;

    void appendBytes(const void* data, std::int64_t count) override;
    // Fills count bytes of dest with zeros, whatever the offset.
    void read(void* dest, std::int64_t offset, std::int64_t count) override;
    void write(const void* src, std::int64_t offset, std::int64_t count) override;
    std::int64_t length() override { return m_length; }
    void clear() override { m_length = 0; }
    // n < 0 raises kErrRange.
    void setLength(std::int64_t n) override;
    // n < 0 or above the length raises kErrRange.
    void removeFromStart(std::int64_t n) override;
    void setSize(std::int64_t n) { setLength(n); }

private:
    std::int64_t m_length;
};

} // namespace pelrano
