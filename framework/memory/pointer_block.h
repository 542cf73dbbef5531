#pragma once

#include <cstdint>

namespace pelrano {

// Pointer blocks: sized memory blocks whose requested size can be asked for later. Each is
// one movable system block of the request + a pointer-sized header + 4 bytes: the header
// holds the block's own movable handle, then come the usable bytes (the caller gets their
// address), and the last 4 bytes of the system block (by its granted size, which may
// exceed the request) hold the requested size.
//
// Failures return null (or false) with the system error in the calling thread's last
// memory error (cleared first by every allocating operation). Thread-safe.

// The address of `size` usable bytes, or null.
void* newPointerBlock(std::int32_t size);

// The size that was asked for (not the size the system granted).
std::int32_t pointerBlockSize(const void* address);

// Resizes the block to `size` usable bytes (contents kept up to the smaller size) and
// stores its possibly new address in *address. On failure (false) *address is unchanged and
// still valid.
bool resizePointerBlock(void** address, std::int32_t size);

// Frees the block; null is ignored.
void freePointerBlock(void* address);

} // namespace pelrano
