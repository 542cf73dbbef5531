/*
 * Keeps a length and no storage, so a read is a memset whatever the content's size.
 */
#include "core/bytes/data_source_dummy.h"

#include <cstring>

#include "core/bytes/data_source_errors.h"

namespace pelrano {

void DataSourceDummy::appendBytes(const void*, std::int64_t)
{
    raiseDataError(105, "Can't append");
}

void DataSourceDummy::read(void* dest, std::int64_t, std::int64_t count)
{
    // A negative count would become a huge size_t in the memset.
    if (count < 0)
        raiseUnexpectedRange();
    std::memset(dest, 0, static_cast<std::size_t>(count));
}

void DataSourceDummy::write(const void*, std::int64_t, std::int64_t)
{
}

void DataSourceDummy::setLength(std::int64_t n)
{
    if (n < 0)
        raiseUnexpectedRange();
    m_length = n;
}

void DataSourceDummy::removeFromStart(std::int64_t n)
{
    // Cutting 3 from a length of 3 leaves 0; cutting 4 raises with the length unchanged.
    if (n < 0 || n > m_length)
        raiseUnexpectedRange();
    m_length -= n;
}

} // namespace pelrano
