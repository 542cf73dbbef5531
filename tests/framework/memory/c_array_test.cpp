/*
 * Covers the growable array of fixed-size items and the iterator that walks it while it changes.
 * Items are copied in and out through pointers and have one-based indices. Changes are announced
 * to dependents, which a recorder turns into texts such as "ARR0 4": a reason code followed by the
 * index or indices concerned. Most tests compare both the contents and these texts, so the order
 * of the notices is part of what is checked.
 */
#include "framework/memory/c_array.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors/c_exception.h"
#include "framework/support/notice_recorder.h"

namespace pelrano {
namespace {

using test::NoticeRecorder;
using Texts = std::vector<std::string>;

// Reads through the public one-based access, so the loop runs from 1 up to and including the item
// count.
std::vector<int> contents(const CArray& array)
{
    std::vector<int> out;
    for (std::int32_t i = 1; i <= array.GetNumItems(); ++i) {
        int value = 0;
        array.GetItem(&value, i);
        out.push_back(value);
    }
    return out;
}

// An int array of block size 3 holding the given values, with a recording dependent
// attached after the filling.
struct IntArray {
    explicit IntArray(std::vector<int> values, std::int16_t blockSize = 3) : array(sizeof(int), blockSize)
    {
        for (int v : values)
            array.Add(&v);
        // Attaching before the loop would put an "ARR0" text for each initial value ahead of the
        // ones a test expects.
        recorder.AttachToSource(&array);
    }
    // Declared before the recorder and so destroyed after it: the recorder is gone by the time the
    // array ends.
    CArray array;
    NoticeRecorder recorder;
};

// Passes when the call raises a CException with kBadIndex. An exception of another type is not
// caught here and fails the test by leaving it.
void expectBadIndex(const std::function<void()>& call)
{
    try {
        call();
        ADD_FAILURE() << "no failure raised";
    } catch (const CException& e) {
        EXPECT_EQ(e.code, kBadIndex);
    }
}

// The notice names the index where the item landed, not the one asked for: 99 on three items
// appends and reports "ARR0 4".
struct InsertCase {
    std::int32_t index;
    std::vector<int> expected;
    std::string notice;
};

class CArrayInsert : public ::testing::TestWithParam<InsertCase> {};

TEST_P(CArrayInsert, InsertsAtTheIndexOrAppendsPastTheEnd)
{
    const InsertCase& c = GetParam();
    IntArray a({1, 2, 3});
    int value = 9;
    a.array.InsertAtIndex(&value, c.index);
    EXPECT_EQ(contents(a.array), c.expected);
    EXPECT_EQ(a.recorder.texts(), Texts{c.notice});
}

INSTANTIATE_TEST_SUITE_P(Indices, CArrayInsert,
                         ::testing::Values(InsertCase{1, {9, 1, 2, 3}, "ARR0 1"},
                                           InsertCase{3, {1, 2, 9, 3}, "ARR0 3"},
                                           InsertCase{4, {1, 2, 3, 9}, "ARR0 4"},
                                           InsertCase{99, {1, 2, 3, 9}, "ARR0 4"}),
                         [](const ::testing::TestParamInfo<InsertCase>& info) {
                             return "AtIndex" + std::to_string(info.param.index);
                         });

// Insertion is the lenient call: it takes an index past the end, yet refuses 0. The other calls
// refuse both, so index 4 fails for an array of three. A refused call must change nothing and tell
// nobody, which the last two checks establish for the whole series.
TEST(CArray, IndexZeroAndPastTheEndNameNothing)
{
    IntArray a({1, 2, 3});
    int value = 9;
    expectBadIndex([&] { a.array.InsertAtIndex(&value, 0); });
    expectBadIndex([&] { a.array.DeleteItem(0); });
    expectBadIndex([&] { a.array.DeleteItem(4); });
    expectBadIndex([&] { a.array.GetItem(&value, 0); });
    expectBadIndex([&] { a.array.GetItem(&value, 4); });
    expectBadIndex([&] { a.array.SetItem(&value, 4); });
    expectBadIndex([&] { a.array.MoveItemToIndex(1, 4); });
    expectBadIndex([&] { a.array.Swap(0, 2); });
    EXPECT_EQ(contents(a.array), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(a.recorder.notices.empty());
}

TEST(CArray, CapacityGrowsAndShrinksOneBlockAtATime)
{
    CArray array(sizeof(int), 3);
    std::vector<std::int32_t> slotsAfterAdd;
    for (int i = 1; i <= 6; ++i) {
        array.Add(&i);
        slotsAfterAdd.push_back(array.slotCount());
    }
    // Three slots serve the first three items; the fourth add finds them full and brings a second
    // block of three.
    EXPECT_EQ(slotsAfterAdd, (std::vector<std::int32_t>{3, 3, 3, 6, 6, 6}));
    EXPECT_EQ(getHandleSize(array.storage()), 7 * static_cast<std::int32_t>(sizeof(int))); // + spare

    std::vector<std::int32_t> slotsAfterDelete;
    while (array.GetNumItems() > 0) {
        // Deleting from the end moves no items, so the loop isolates the change in capacity.
        array.DeleteItem(array.GetNumItems());
        slotsAfterDelete.push_back(array.slotCount());
    }
    // 6 slots stay while 5, 4 and 3 items remain; at 2 items (6 > 2 + 3) a block goes back.
    EXPECT_EQ(slotsAfterDelete, (std::vector<std::int32_t>{6, 6, 6, 3, 3, 3}));
}

TEST(CArray, DeleteMovesTheTailDownAndTellsTheIndex)
{
    IntArray a({1, 2, 3, 4});
    a.array.DeleteItem(2);
    EXPECT_EQ(contents(a.array), (std::vector<int>{1, 3, 4}));
    a.array.DeleteAll();
    EXPECT_TRUE(a.array.IsEmpty());
    // The first text is from DeleteItem. DeleteAll then reports the three remaining items from the
    // last to the first, so each index is still valid for the items left at that moment.
    EXPECT_EQ(a.recorder.texts(), (Texts{"ARR1 2", "ARR1 3", "ARR1 2", "ARR1 1"}));
}

// The target is the index the item has after the move. Moving 2 to 4 in 1 2 3 4 5 shifts 3 and 4
// down by one and gives 1 3 4 2 5. A move onto its own index is no change and sends no notice.
struct MoveCase {
    std::int32_t from;
    std::int32_t to;
    std::vector<int> expected;
};

class CArrayMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(CArrayMove, MovesOneItemAndShiftsTheOnesBetween)
{
    const MoveCase& c = GetParam();
    IntArray a({1, 2, 3, 4, 5});
    a.array.MoveItemToIndex(c.from, c.to);
    EXPECT_EQ(contents(a.array), c.expected);
    if (c.from == c.to)
        EXPECT_TRUE(a.recorder.notices.empty());
    else
        EXPECT_EQ(a.recorder.texts(), Texts{"ARR2 " + std::to_string(c.from) + " " + std::to_string(c.to)});
}

INSTANTIATE_TEST_SUITE_P(Moves, CArrayMove,
                         ::testing::Values(MoveCase{1, 5, {2, 3, 4, 5, 1}}, MoveCase{5, 1, {5, 1, 2, 3, 4}},
                                           MoveCase{2, 4, {1, 3, 4, 2, 5}}, MoveCase{4, 2, {1, 4, 2, 3, 5}},
                                           MoveCase{3, 3, {1, 2, 3, 4, 5}}),
                         [](const ::testing::TestParamInfo<MoveCase>& info) {
                             return "From" + std::to_string(info.param.from) + "To" +
                                    std::to_string(info.param.to);
                         });

// A swap is announced as two replacements, in the order of its arguments, and not as a move.
TEST(CArray, ReplaceAndSwapTellEachIndex)
{
    IntArray a({1, 2, 3});
    int value = 7;
    a.array.SetItem(&value, 2);
    a.array.Swap(1, 3);
    EXPECT_EQ(contents(a.array), (std::vector<int>{3, 7, 1}));
    EXPECT_EQ(a.recorder.texts(), (Texts{"ARR4 2", "ARR4 1", "ARR4 3"}));
}

TEST(CArray, SearchAnswersTheOneBasedIndexOrMinusOne)
{
    // The comparison receives the key first and the item second, and answers zero for a match, as
    // strcmp does.
    const auto equal = [](const void* key, const void* item) {
        return *static_cast<const int*>(key) == *static_cast<const int*>(item) ? 0 : 1;
    };
    IntArray empty({});
    int key = 5;
    EXPECT_EQ(empty.array.Search(&key, equal), -1);
    IntArray a({4, 5, 6, 5});
    // The value 5 stands at 2 and at 4; the search goes from the front and answers the first.
    EXPECT_EQ(a.array.Search(&key, equal), 2);
    key = 8;
    EXPECT_EQ(a.array.Search(&key, equal), -1);
}

// Lock answers the previous state: false for the first call, true for the last. While locked, the
// calls below return normally without raising, so a caller can't tell from them that nothing
// happened.
TEST(CArray, LockedArrayRefusesInsertionsDeletionsAndMovesSilently)
{
    IntArray a({1, 2, 3});
    EXPECT_FALSE(a.array.Lock(true));
    int value = 9;
    a.array.Add(&value);
    a.array.InsertAtIndex(&value, 1);
    a.array.DeleteItem(1);
    a.array.DeleteAll();
    a.array.MoveItemToIndex(1, 3);
    EXPECT_EQ(contents(a.array), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(a.recorder.notices.empty());
    EXPECT_TRUE(a.array.Lock(false));
}

TEST(CArray, FailedResizeRaisesTheSystemErrorAndKeepsTheArray)
{
    constexpr std::int32_t kMegabyte = 1 << 20;
    CArray array(kMegabyte, 1);
    std::vector<char> item(kMegabyte, 'x');
    array.Add(item.data());
    const void* block = array.storage()->block;
    // With items of 1 MB, 5000 slots need 5,242,880,000 bytes. That product kept in 32 bits would
    // wrap to 947,912,704 and look like a much smaller request, so the size has to be computed in
    // a wider type.
    for (const std::int32_t slots : {1100, 5000}) { // above the block cap; above 32 bits
        try {
            array.Resize(slots);
            ADD_FAILURE() << "no failure raised";
        } catch (const CException& e) {
            EXPECT_EQ(e.code, ENOMEM);
        }
        // Count, slots and the address of the block are all as before: the resize must not give up
        // the old block until it has the new one.
        EXPECT_EQ(array.slotCount(), 1);
        EXPECT_EQ(array.GetNumItems(), 1);
        EXPECT_EQ(array.storage()->block, block);
    }
}

TEST(CArray, CopyHasItsOwnItemsAndNoRelations)
{
    IntArray a({1, 2, 3});
    CArrayIterator iterator(&a.array);
    const auto copy = a.array.Copy();
    auto* copied = copy->IsA(CArray::classId());
    // IsA answers null for a class the object doesn't belong to, so the cast below depends on this
    // check.
    ASSERT_NE(copied, nullptr);
    auto* array = static_cast<CArray*>(copied);
    EXPECT_EQ(contents(*array), (std::vector<int>{1, 2, 3}));
    EXPECT_NE(array->storage(), a.array.storage());
    EXPECT_EQ(array->dependents(), nullptr);
    int value = 8;
    array->SetItem(&value, 1); // neither the original nor its recorder hears of it
    EXPECT_EQ(contents(a.array), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(a.recorder.notices.empty());
}

TEST(CArray, DestructionTellsDependentsWithAPointerToZero)
{
    NoticeRecorder recorder;
    {
        CArray array(sizeof(int), 3);
        recorder.AttachToSource(&array);
    }
    EXPECT_EQ(recorder.texts(), Texts{"ARR3 0"});
    EXPECT_EQ(recorder.providers(), nullptr);
}

TEST(CArrayIterator, CursorFollowsInsertionsAndDeletions)
{
    IntArray a({10, 20, 30, 40, 50, 60});
    // The cursor is the index of the item last returned. Starting at 3 therefore treats 30 as
    // already seen.
    CArrayIterator it(&a.array, 3);
    int value = 15;
    a.array.InsertAtIndex(&value, 2); // at or before the cursor: 3 -> 4
    EXPECT_EQ(it.current(), 4);
    a.array.DeleteItem(6); // after the cursor: unchanged
    EXPECT_EQ(it.current(), 4);
    a.array.DeleteItem(4); // the item last returned (30): back to 3
    EXPECT_EQ(it.current(), 3);
    ASSERT_TRUE(it.Next(&value));
    EXPECT_EQ(value, 40);          // the item that followed the deleted one, not skipped
    a.array.MoveItemToIndex(1, 5); // moves are not told to iterators
    // The array is now 15 20 40 60 10. The item last returned, 40, has gone to index 3, but the
    // cursor still says 4, so code that moves items during a walk can't rely on it.
    EXPECT_EQ(it.current(), 4);
}

TEST(CArrayIterator, WalksEveryItemWhileItemsAreDeletedUnderIt)
{
    IntArray a({1, 2, 3, 4, 5});
    CArrayIterator it(&a.array);
    std::vector<int> seen;
    int value = 0;
    while (it.Next(&value)) {
        seen.push_back(value);
        if (value % 2 == 1)
            a.array.DeleteItem(it.current());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(contents(a.array), (std::vector<int>{2, 4}));
}

TEST(CArrayIterator, OutlivesItsArray)
{
    auto array = std::make_unique<CArray>(sizeof(int), 3);
    int value = 1;
    array->Add(&value);
    CArrayIterator first(array.get());
    CArrayIterator second(array.get(), -1);
    EXPECT_EQ(second.current(), 1);
    // The end of the array clears the pointer held by both iterators. Next then answers false,
    // which ends a walk in the usual way.
    array.reset();
    EXPECT_EQ(first.array(), nullptr);
    EXPECT_EQ(second.array(), nullptr);
    EXPECT_FALSE(first.Next(&value));
    EXPECT_EQ(first.current(), 0);
}

// IsA answers the object's own address for its class and for its bases, and null for unrelated
// classes. An iterator is a collaborator but not an array.
TEST(CArrayIterator, AnswersOnlyAsACollaborator)
{
    CArray array(sizeof(int), 3);
    CArrayIterator it(&array);
    EXPECT_EQ(it.IsA(CCollaborator::classId()), &it);
    EXPECT_EQ(it.IsA(CArray::classId()), nullptr);
    EXPECT_EQ(array.IsA(CCollection::classId()), &array);
    EXPECT_EQ(array.IsA(CCollaborator::classId()), &array);
}

} // namespace
} // namespace pelrano
