#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <QIODevice>

namespace pelrano {

class DataSource;

// A read-only, random-access device over byte ranges of a DataSource, read where they lie: an
// image reader takes what it needs of a picture in a file (a queue file's body) without the
// picture being copied into memory whole. The ranges [first, last) are read one after the other
// as one run; without ranges the device is the whole source.
//
// The source must outlive the device and stay unchanged while it is read; a read that the
// source raises for fails (-1). One thread at a time.
class DataSourceDevice : public QIODevice {
public:
    using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

    explicit DataSourceDevice(DataSource& data);
    DataSourceDevice(DataSource& data, Ranges ranges);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char* out, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    DataSource& m_data;
    Ranges m_ranges;
    qint64 m_size = 0;
};

// The number of bytes the ranges hold together.
std::int64_t byteRangesLength(const DataSourceDevice::Ranges& ranges);

} // namespace pelrano
