#include "core/bytes/byte_chunk.h"

#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "core/bytes/data_source_errors.h"

namespace pelrano {

namespace {

// Blocks from 128 KiB (where the heap starts to map fresh pages for each block) to 64 MiB are
// rounded up to a power of two of at least 256 KiB and may be pooled; at most 32 MiB of freed
// blocks are kept. Smaller blocks come from the heap's own free lists anyway.
constexpr std::size_t kSmallestPooled = std::size_t{256} * 1024;
constexpr std::size_t kLargestPooled = std::size_t{64} * 1024 * 1024;
constexpr std::size_t kPoolLimit = std::size_t{32} * 1024 * 1024;

class BlockPool {
public:
    std::uint8_t* take(std::size_t size)
    {
        std::lock_guard lock(m_lock);
        for (std::size_t i = m_free.size(); i-- > 0;) {
            if (m_free[i].first == size) {
                std::uint8_t* bytes = m_free[i].second;
                m_free.erase(m_free.begin() + static_cast<std::ptrdiff_t>(i));
                m_held -= size;
                return bytes;
            }
        }
        return nullptr;
    }

    // False when the pool is full: the caller frees the block.
    bool keep(std::uint8_t* bytes, std::size_t size)
    {
        std::lock_guard lock(m_lock);
        if (m_held + size > kPoolLimit)
            return false;
        m_free.emplace_back(size, bytes);
        m_held += size;
        return true;
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<std::size_t, std::uint8_t*>> m_free;
    std::size_t m_held = 0;
};

// Never destroyed: buffers of static objects may give their blocks back during exit.
BlockPool& blockPool()
{
    static auto* pool = new BlockPool;
    return *pool;
}

std::size_t pooledSizeFor(std::size_t size)
{
    if (size < kSmallestPooled / 2 || size > kLargestPooled)
        return 0;
    std::size_t pooled = kSmallestPooled;
    while (pooled < size)
        pooled *= 2;
    return pooled;
}

} // namespace

void ByteBlockRelease::operator()(std::uint8_t* bytes) const
{
    if (bytes == nullptr)
        return;
    bytes -= front;
    if (pooledSize != 0 && blockPool().keep(bytes, pooledSize))
        return;
    delete[] bytes;
}

ByteBlock tryAllocateBytes(std::int64_t size)
{
    if (size < 0 || static_cast<std::uint64_t>(size) > SIZE_MAX)
        return nullptr;
    const std::size_t pooled = pooledSizeFor(static_cast<std::size_t>(size));
    if (pooled == 0)
        return ByteBlock(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
    std::uint8_t* bytes = blockPool().take(pooled);
    if (bytes == nullptr)
        bytes = new (std::nothrow) std::uint8_t[pooled];
    return ByteBlock(bytes, ByteBlockRelease{pooled});
}

ByteChunk::ByteChunk(std::int64_t size) : m_bytes(tryAllocateBytes(size)), m_size(size)
{
    if (!m_bytes)
        raiseDataMemoryError();
}

} // namespace pelrano
