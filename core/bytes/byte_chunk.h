#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pelrano {

// Frees a block of tryAllocateBytes. Large blocks go to a small pool of freed blocks of their
// size instead, so the next large buffer (a reply body, a read pass) reuses pages already mapped
// rather than faulting in fresh ones each time.
struct ByteBlockRelease {
    std::size_t pooledSize = 0; // the block's size when it may go to the pool, else 0
    std::size_t front = 0;      // bytes given up at the block's start (the held pointer is past them)
    void operator()(std::uint8_t* bytes) const;
};
using ByteBlock = std::unique_ptr<std::uint8_t[], ByteBlockRelease>;

// A scratch block of bytes owned for the length of one operation (a search window, a copy
// chunk, a compression buffer). A block that cannot be had raises AppException kErrMemory
// ("ERR_MEMORY") instead of std::bad_alloc.
class ByteChunk {
public:
    explicit ByteChunk(std::int64_t size);

    std::uint8_t* data() { return m_bytes.get(); }
    std::int64_t size() const { return m_size; }

private:
    ByteBlock m_bytes;
    std::int64_t m_size;
};

// Allocates at least `size` bytes without initialising them (a large block may come from the
// pool, holding what it held before); null when the memory cannot be had. Any thread.
ByteBlock tryAllocateBytes(std::int64_t size);

// 32-bit integers in byte sources are big-endian (network order) whatever the host order.
inline void storeBigEndian32(std::uint8_t* out, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    out[0] = static_cast<std::uint8_t>(u >> 24);
    out[1] = static_cast<std::uint8_t>(u >> 16);
    out[2] = static_cast<std::uint8_t>(u >> 8);
    out[3] = static_cast<std::uint8_t>(u);
}

inline std::int32_t loadBigEndian32(const std::uint8_t* in)
{
    return static_cast<std::int32_t>((std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
                                     (std::uint32_t{in[2]} << 8) | std::uint32_t{in[3]});
}

} // namespace pelrano
