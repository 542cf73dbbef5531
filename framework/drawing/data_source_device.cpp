/*
 * Lets Qt read chosen byte ranges of a data source as one continuous device, translating each
 * device position into a range and an offset within it.
 */
#include "framework/drawing/data_source_device.h"

#include <algorithm>

#include "core/bytes/data_source.h"
#include "core/errors/c_exception.h"

namespace pelrano {

std::int64_t byteRangesLength(const DataSourceDevice::Ranges& ranges)
{
    std::int64_t total = 0;
    for (const auto& [first, last] : ranges)
        total += last - first;
    return total;
}

// The length is taken once, here; a source that grows later is still read only up to it.
DataSourceDevice::DataSourceDevice(DataSource& data) : DataSourceDevice(data, Ranges{{0, data.length()}})
{
}

DataSourceDevice::DataSourceDevice(DataSource& data, Ranges ranges)
    : m_data(data), m_ranges(std::move(ranges)), m_size(byteRangesLength(m_ranges))
{
    open(QIODevice::ReadOnly);
}

qint64 DataSourceDevice::readData(char* out, qint64 maxSize)
{
    const qint64 count = std::min(maxSize, m_size - pos());
    if (count <= 0)
        return 0;
    try {
        // The range that holds the position, then on through the ranges after it.
        qint64 skipped = pos();
        qint64 done = 0;
        // With ranges [10, 14) and [20, 30), 6 bytes from position 2 are 2 bytes at 12, then 4 at
        // 20.
        for (const auto& [first, last] : m_ranges) {
            if (done == count)
                break;
            const qint64 length = last - first;
            if (skipped >= length) {
                skipped -= length;
                continue;
            }
            const qint64 part = std::min(length - skipped, count - done);
            m_data.read(out + done, first + skipped, part);
            done += part;
            skipped = 0;
        }
    } catch (const CException&) {
        // The exception stops here because the caller is Qt code, which expects a return value.
        return -1;
    }
    return count;
}

} // namespace pelrano
