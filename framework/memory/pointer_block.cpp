/*
 * Wraps a movable system block so that its handle and requested size can be found from the usable
 * address alone. Creating and resizing a block stamp the handle at its front and the size at its
 * end; later calls step back from the address to the handle and go on from there. A block stays
 * locked once from creation to release.
 */
#include "framework/memory/pointer_block.h"

#include <cerrno>
#include <cstring>

#include "core/errors/c_exception.h"
#include "framework/memory/system_memory.h"

namespace pelrano {

namespace {

constexpr std::int64_t kHeaderSize = sizeof(MovableHandle);
constexpr std::int64_t kTrailerSize = sizeof(std::int32_t);

std::byte* baseOf(const void* address)
{
    return static_cast<std::byte*>(const_cast<void*>(address)) - kHeaderSize;
}

MovableHandle handleOf(const void* address)
{
    MovableHandle handle = nullptr;
    std::memcpy(&handle, baseOf(address), sizeof handle);
    return handle;
}

// Writes the header and trailer into the (locked) block and returns the usable address.
void* stamp(MovableHandle handle, std::byte* base, std::int32_t size)
{
    std::memcpy(base, &handle, sizeof handle);
    // With an 8-byte header, a request of 21 asks for 33 bytes and is granted 48, so the size
    // lands at offset 44, not right behind the usable bytes.
    std::memcpy(base + movableSize(handle) - kTrailerSize, &size, sizeof size);
    return base + kHeaderSize;
}

bool validRequest(std::int32_t size)
{
    // Checked before header and trailer are added: -5 + 12 would give 7, which the system layer
    // accepts.
    if (size >= 0)
        return true;
    setLastMemoryError(ENOMEM);
    return false;
}

} // namespace

void* newPointerBlock(std::int32_t size)
{
    setLastMemoryError(0);
    if (!validRequest(size))
        return nullptr;
    MovableHandle handle = allocateMovable(size + kHeaderSize + kTrailerSize);
    if (handle == nullptr) {
        setLastMemoryError(errno);
        return nullptr;
    }
    return stamp(handle, static_cast<std::byte*>(lockMovable(handle)), size);
}

std::int32_t pointerBlockSize(const void* address)
{
    const MovableHandle handle = handleOf(address);
    std::int32_t size = 0;
    std::memcpy(&size, baseOf(address) + movableSize(handle) - kTrailerSize, sizeof size);
    return size;
}

bool resizePointerBlock(void** address, std::int32_t size)
{
    setLastMemoryError(0);
    if (!validRequest(size))
        return false;
    const MovableHandle handle = handleOf(*address);
    if (!reallocateMovable(handle, size + kHeaderSize + kTrailerSize)) {
        setLastMemoryError(errno);
        return false;
    }
    // Drops the lock held since the last stamp, so the count is 1 again after the lock below,
    // which also fetches the possibly moved address.
    unlockMovable(handle);
    *address = stamp(handle, static_cast<std::byte*>(lockMovable(handle)), size);
    return true;
}

void freePointerBlock(void* address)
{
    if (address != nullptr)
        freeMovable(handleOf(address));
}

} // namespace pelrano
