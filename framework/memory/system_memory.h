#pragma once

#include <cstdint>

namespace pelrano {

// The system memory under the framework's handles and pointer blocks: fixed blocks that
// never move, and movable blocks reached through a stable handle with a lock count (the
// block may move when it is resized; the handle stays). Every failure returns null (or
// false), leaves the old block untouched and sets errno (ENOMEM).
//
// Requests are bounded: a negative size or one above kMaxSystemBlockSize fails as out of
// memory, so a wrong size never turns into a huge allocation. Thread-safe.

inline constexpr std::int64_t kMaxSystemBlockSize = std::int64_t{1} << 30;

// Movable blocks are granted in multiples of this many bytes, so a block's actual size may
// exceed the request.
inline constexpr std::int64_t kMovableGranularity = 16;

// A fixed block of at least one byte, or null.
void* allocateFixedBlock(std::int64_t size);
// Releases a fixed block; null is ignored.
void freeFixedBlock(void* block);

struct MovableBlock;
using MovableHandle = MovableBlock*;

// A new movable block of the size rounded up to kMovableGranularity, unlocked; or null.
MovableHandle allocateMovable(std::int64_t size);

// Gives the handle a block of the new size (rounded up), contents kept up to the smaller
// size; the block may move even while locked, the handle and its lock count stay. False on
// failure, with the old block unchanged.
bool reallocateMovable(MovableHandle handle, std::int64_t size);

// The block's current address; the lock count goes up by one.
void* lockMovable(MovableHandle handle);

// The lock count goes down by one (never below 0); returns the new count.
std::int32_t unlockMovable(MovableHandle handle);

std::int32_t movableLockCount(MovableHandle handle);

// The actual size of the block (the request rounded up).
std::int64_t movableSize(MovableHandle handle);

// Releases the block and the handle, locked or not; null is ignored.
void freeMovable(MovableHandle handle);

} // namespace pelrano
