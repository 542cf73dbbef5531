/*
 * Supplies memory from the C heap in two forms: plain fixed blocks, and movable blocks reached
 * through a small record that serves as the handle. Sizes are checked before the heap is asked,
 * and those of movable blocks are also rounded up. A resize changes the address inside the record
 * while the record itself stays where it is.
 */
#include "framework/memory/system_memory.h"

#include <cerrno>
#include <cstdlib>
#include <new>

namespace pelrano {

// In a handle that has been given out, data is not null and size is the granted size, a multiple
// of 16.
struct MovableBlock {
    void* data = nullptr;
    std::int64_t size = 0;
    std::int32_t lockCount = 0;
};

namespace {

bool validSize(std::int64_t size)
{
    if (size < 0 || size > kMaxSystemBlockSize) {
        errno = ENOMEM;
        return false;
    }
    return true;
}

std::int64_t grantedSize(std::int64_t size)
{
    // 1 and 16 give 16, and 17 gives 32; 0 stays 0 here and is raised to 16 below.
    const std::int64_t rounded = (size + kMovableGranularity - 1) / kMovableGranularity * kMovableGranularity;
    return rounded == 0 ? kMovableGranularity : rounded;
}

} // namespace

void* allocateFixedBlock(std::int64_t size)
{
    if (!validSize(size))
        return nullptr;
    // malloc(0) may return null, which would look like a failure, so a zero size asks for one
    // byte.
    void* block = std::malloc(static_cast<std::size_t>(size == 0 ? 1 : size));
    if (block == nullptr)
        errno = ENOMEM;
    return block;
}

void freeFixedBlock(void* block)
{
    std::free(block);
}

MovableHandle allocateMovable(std::int64_t size)
{
    if (!validSize(size))
        return nullptr;
    auto* handle = new (std::nothrow) MovableBlock;
    if (handle == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    const std::int64_t granted = grantedSize(size);
    handle->data = std::malloc(static_cast<std::size_t>(granted));
    if (handle->data == nullptr) {
        delete handle;
        errno = ENOMEM;
        return nullptr;
    }
    handle->size = granted;
    return handle;
}

bool reallocateMovable(MovableHandle handle, std::int64_t size)
{
    if (!validSize(size))
        return false;
    const std::int64_t granted = grantedSize(size);
    // Kept apart from handle->data, because realloc leaves the old block alive when it returns
    // null.
    void* moved = std::realloc(handle->data, static_cast<std::size_t>(granted));
    if (moved == nullptr) {
        errno = ENOMEM;
        return false;
    }
    handle->data = moved;
    handle->size = granted;
    return true;
}

void* lockMovable(MovableHandle handle)
{
    // The count is bookkeeping only: neither resizing nor freeing looks at it.
    ++handle->lockCount;
    return handle->data;
}

std::int32_t unlockMovable(MovableHandle handle)
{
    if (handle->lockCount > 0)
        --handle->lockCount;
    return handle->lockCount;
}

std::int32_t movableLockCount(MovableHandle handle)
{
    return handle->lockCount;
}

std::int64_t movableSize(MovableHandle handle)
{
    return handle->size;
}

void freeMovable(MovableHandle handle)
{
    if (handle == nullptr)
        return;
    std::free(handle->data);
    delete handle;
}

} // namespace pelrano
