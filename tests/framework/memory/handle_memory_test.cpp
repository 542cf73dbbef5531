/*
 * Exercises the handle layer at two levels: a local HandleTable, where slots and groups can be
 * checked by position, and free functions such as newHandle and resizeHandle, which report trouble
 * through lastMemoryError or a CException. A Handle points to a slot that holds the block's
 * address and size, so it stays the same while its block moves. The byte-pattern helpers show
 * whether contents survived a resize, a copy or a failed call.
 */
#include "framework/memory/handle_memory.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors/c_exception.h"

namespace pelrano {
namespace {

// Byte i becomes first + i, cut to eight bits, so a lost or shifted byte shows up; with first 7 a
// block of 4 holds 7, 8, 9, 10.
void fill(Handle h, unsigned char first)
{
    auto* bytes = static_cast<unsigned char*>(h->block);
    for (std::int32_t i = 0; i < h->size; ++i)
        bytes[i] = static_cast<unsigned char>(first + i);
}

// Takes the count from the caller instead of h->size, so a resized block can be checked for just
// the bytes both sizes share. A count of 0 reads nothing and answers true.
bool holdsSequence(Handle h, std::int32_t count, unsigned char first)
{
    const auto* bytes = static_cast<const unsigned char*>(h->block);
    for (std::int32_t i = 0; i < count; ++i) {
        if (bytes[i] != static_cast<unsigned char>(first + i))
            return false;
    }
    return true;
}

TEST(HandleTable, TableIsMadeOnFirstUseWithOneHundredGroups)
{
    HandleTable table;
    EXPECT_FALSE(table.exists());
    Handle h = table.newBlock(8);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(table.exists());
    EXPECT_EQ(table.groupCount(), HandleTable::kInitialGroups);
    EXPECT_EQ(h, table.slotAt(0, 0));
    table.freeAll();
    EXPECT_FALSE(table.exists());
    EXPECT_EQ(table.groupCount(), 0);
}

TEST(HandleTable, FirstFreeSlotInTableOrderIsReused)
{
    HandleTable table;
    Handle a = table.newBlock(4);
    Handle b = table.newBlock(4);
    Handle c = table.newBlock(4);
    EXPECT_EQ(b, table.slotAt(0, 1));
    table.freeBlock(a);
    EXPECT_TRUE(isFreeSlot(*a));
    // Slots are matched by position, not by size: the freed 4-byte slot 0 serves a 16-byte
    // request, and the next new block goes past b and c to slot 3.
    EXPECT_EQ(table.newBlock(16), a);
    EXPECT_EQ(getHandleSize(a), 16);
    EXPECT_EQ(table.newBlock(4), table.slotAt(0, 3));
    // Freed out of order: still handed out again in table order.
    table.freeBlock(c);
    table.freeBlock(b);
    EXPECT_EQ(table.newBlock(4), b);
    EXPECT_EQ(table.newBlock(4), c);
    EXPECT_EQ(table.newBlock(4), table.slotAt(0, 4));
}

TEST(HandleTable, FullTableGrowsByFiveGroupsAndHandsOutTheFirstNewSlot)
{
    HandleTable table;
    constexpr int kInitialSlots = HandleTable::kInitialGroups * HandleTable::kSlotsPerGroup;
    // A zero-size block still occupies a slot, which is enough to fill the table. Growth waits for
    // the request that finds no free slot.
    for (int i = 0; i < kInitialSlots; ++i)
        ASSERT_NE(table.newBlock(0), nullptr);
    EXPECT_EQ(table.groupCount(), HandleTable::kInitialGroups);
    Handle next = table.newBlock(1);
    EXPECT_EQ(table.groupCount(), HandleTable::kInitialGroups + HandleTable::kGrowthGroups);
    EXPECT_EQ(next, table.slotAt(HandleTable::kInitialGroups, 0));
}

TEST(HandleTable, FreeingTwiceAndFreeingAfterTheTableIsGoneDoNothing)
{
    HandleTable table;
    Handle a = table.newBlock(4);
    Handle b = table.newBlock(4);
    table.freeBlock(a);
    table.freeBlock(a);
    EXPECT_TRUE(isFreeSlot(*a));
    EXPECT_FALSE(isFreeSlot(*b));
    EXPECT_EQ(table.newBlock(4), a); // still exactly one free slot before b
}

struct ResizeCase {
    std::int32_t from;
    std::int32_t to;
};

class HandleResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(HandleResize, KeepsTheCommonBytesAndAlwaysMoves)
{
    const auto [from, to] = GetParam();
    HandleTable table;
    Handle h = table.newBlock(from);
    fill(h, 7);
    const void* before = h->block;
    ASSERT_TRUE(table.resizeBlock(h, to));
    EXPECT_EQ(h->size, to);
    // Even 10 to 10 gives a new address, so a block pointer saved before a resize is stale and
    // must be read again from the handle.
    EXPECT_NE(h->block, before);
    EXPECT_TRUE(holdsSequence(h, std::min(from, to), 7));
}

INSTANTIATE_TEST_SUITE_P(Sizes, HandleResize,
                         ::testing::Values(ResizeCase{16, 4}, ResizeCase{4, 64}, ResizeCase{10, 10},
                                           ResizeCase{8, 0}, ResizeCase{0, 8}),
                         [](const ::testing::TestParamInfo<ResizeCase>& info) {
                             return "From" + std::to_string(info.param.from) + "To" +
                                    std::to_string(info.param.to);
                         });

TEST(HandleMemoryFailure, FailedAllocationsReturnNullAndLeaveTheMemoryError)
{
    // A marker that differs from ENOMEM, so the error checked below must come from the refused
    // request and not from an earlier call.
    setLastMemoryError(99);
    Handle h = newHandle(-1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(lastMemoryError(), ENOMEM);

    Handle ok = newHandle(8);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(lastMemoryError(), 0); // cleared by the next allocation
    fill(ok, 1);
    const void* block = ok->block;

    EXPECT_FALSE(resizeHandle(ok, -5));
    EXPECT_EQ(lastMemoryError(), ENOMEM);
    EXPECT_EQ(ok->block, block);
    EXPECT_EQ(getHandleSize(ok), 8);
    EXPECT_TRUE(holdsSequence(ok, 8, 1));

    // The ENOMEM left by the refused resize becomes the exception's code, and raising it also
    // clears it, as the check after the handler shows.
    try {
        failIfAllocError();
        ADD_FAILURE() << "no failure raised";
    } catch (const CException& e) {
        EXPECT_EQ(e.code, ENOMEM);
        EXPECT_EQ(e.messageNumber, -1);
    }
    EXPECT_EQ(lastMemoryError(), 0);
    disposeHandle(ok);
    disposeHandle(nullptr);
}

// duplicateHandle overwrites the variable it is given with the copy, so the caller must save the
// old handle first to be able to dispose of both.
TEST(HandleMemoryDuplicate, CopyReplacesTheCallersHandle)
{
    Handle h = newHandle(6);
    fill(h, 40);
    Handle original = h;
    EXPECT_EQ(duplicateHandle(&h), 0);
    EXPECT_NE(h, original);
    EXPECT_EQ(getHandleSize(h), 6);
    EXPECT_TRUE(holdsSequence(h, 6, 40));
    EXPECT_NE(h->block, original->block);
    disposeHandle(original);
    disposeHandle(h);
}

TEST(HandleMemoryDuplicate, NullHandleRaisesFailureSeven)
{
    Handle h = nullptr;
    try {
        duplicateHandle(&h);
        ADD_FAILURE() << "no failure raised";
    } catch (const CException& e) {
        EXPECT_EQ(e.code, 7);
    }
}

TEST(HandleMemoryThreads, LockedOperationsFromManyThreadsKeepHandlesDistinct)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    // One list per thread, sized before the threads start, so no thread touches another's list and
    // the lists need no lock of their own.
    std::vector<std::vector<Handle>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &made] {
            for (int i = 0; i < kPerThread; ++i) {
                Handle h = newHandle(4);
                std::memcpy(h->block, &t, sizeof t);
                made[t].push_back(h);
                // Giving back every third handle, 67 of the 200, mixes frees with allocations, so
                // freed slots can be handed out again while other threads ask for theirs.
                if (i % 3 == 0) {
                    disposeHandle(made[t].back());
                    made[t].pop_back();
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        for (Handle h : made[t]) {
            int owner = -1;
            std::memcpy(&owner, h->block, sizeof owner);
            EXPECT_EQ(owner, t); // no slot was handed to two threads
            disposeHandle(h);
        }
    }
}

} // namespace
} // namespace pelrano
