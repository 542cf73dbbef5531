/*
 * Checks sized pointer blocks and the movable memory they are tested beside. Pointer blocks report
 * the size asked for although the system grants rounded sizes, while movable blocks report the
 * rounded size and keep a lock count. Failed requests answer null or false and leave an existing
 * block as it was.
 */
#include "framework/memory/pointer_block.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/errors/c_exception.h"
#include "framework/memory/system_memory.h"

namespace pelrano {
namespace {

class PointerBlockSize : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(PointerBlockSize, ReportsTheRequestedNotTheGrantedSize)
{
    const std::int32_t size = GetParam();
    void* p = newPointerBlock(size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pointerBlockSize(p), size);
    std::memset(p, 0xAB, static_cast<std::size_t>(size)); // every requested byte is usable
    EXPECT_EQ(pointerBlockSize(p), size);                 // and the trailer is not among them
    freePointerBlock(p);
}

// Sizes around the system's 16-byte granularity, where granted and requested sizes differ.
INSTANTIATE_TEST_SUITE_P(Sizes, PointerBlockSize, ::testing::Values(0, 1, 3, 4, 5, 15, 16, 17, 1000),
                         [](const ::testing::TestParamInfo<std::int32_t>& info) {
                             return "Of" + std::to_string(info.param);
                         });

TEST(PointerBlock, ResizeKeepsContentsAndUpdatesTheCallersAddress)
{
    void* p = newPointerBlock(10);
    std::memcpy(p, "0123456789", 10);
    // The address goes in by pointer because a resize may move the block: p is rewritten, and
    // older copies of it must not be used.
    ASSERT_TRUE(resizePointerBlock(&p, 4000));
    EXPECT_EQ(pointerBlockSize(p), 4000);
    EXPECT_EQ(std::memcmp(p, "0123456789", 10), 0);
    ASSERT_TRUE(resizePointerBlock(&p, 3));
    EXPECT_EQ(pointerBlockSize(p), 3);
    EXPECT_EQ(std::memcmp(p, "012", 3), 0);
    freePointerBlock(p);
    freePointerBlock(nullptr);
}

TEST(PointerBlock, FailuresLeaveTheBlockAndSetTheMemoryError)
{
    EXPECT_EQ(newPointerBlock(-1), nullptr);
    EXPECT_EQ(lastMemoryError(), ENOMEM);

    void* p = newPointerBlock(8);
    EXPECT_EQ(lastMemoryError(), 0);
    std::memcpy(p, "abcdefgh", 8);
    void* before = p;
    EXPECT_FALSE(resizePointerBlock(&p, -2));
    EXPECT_EQ(lastMemoryError(), ENOMEM);
    EXPECT_EQ(p, before);
    EXPECT_EQ(pointerBlockSize(p), 8);
    EXPECT_EQ(std::memcmp(p, "abcdefgh", 8), 0);
    freePointerBlock(p);
}

TEST(MovableMemory, LockCountSurvivesResizeAndNeverGoesNegative)
{
    MovableHandle h = allocateMovable(5);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(movableSize(h), kMovableGranularity);
    auto* bytes = static_cast<char*>(lockMovable(h));
    std::memcpy(bytes, "hello", 5);
    lockMovable(h);
    EXPECT_EQ(movableLockCount(h), 2);
    // 100 rounds up to 112, seven units of 16. The address in bytes may be stale from here on, so
    // the contents are read through a fresh lock, which raises the count to 3.
    ASSERT_TRUE(reallocateMovable(h, 100)); // a locked movable block may still move
    EXPECT_EQ(movableSize(h), 112);
    EXPECT_EQ(movableLockCount(h), 2);
    EXPECT_EQ(std::memcmp(lockMovable(h), "hello", 5), 0);
    // Unlocking answers the count that remains: the three locks give 2, 1, 0, and a further unlock
    // stays at 0.
    EXPECT_EQ(unlockMovable(h), 2);
    EXPECT_EQ(unlockMovable(h), 1);
    EXPECT_EQ(unlockMovable(h), 0);
    EXPECT_EQ(unlockMovable(h), 0);
    EXPECT_FALSE(reallocateMovable(h, kMaxSystemBlockSize + 1));
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(movableSize(h), 112);
    freeMovable(h);
    EXPECT_EQ(allocateMovable(-1), nullptr);
    EXPECT_EQ(allocateFixedBlock(kMaxSystemBlockSize + 1), nullptr);
}

} // namespace
} // namespace pelrano
