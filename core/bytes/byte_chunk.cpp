#include "core/bytes/byte_chunk.h"

#include <new>

#include "core/bytes/data_source_errors.h"

namespace pelrano {

std::unique_ptr<std::uint8_t[]> tryAllocateBytes(std::int64_t size)
{
    if (size < 0 || static_cast<std::uint64_t>(size) > SIZE_MAX)
        return nullptr;
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
}

ByteChunk::ByteChunk(std::int64_t size) : m_bytes(tryAllocateBytes(size)), m_size(size)
{
    if (!m_bytes)
        raiseDataMemoryError();
}

} // namespace pelrano
