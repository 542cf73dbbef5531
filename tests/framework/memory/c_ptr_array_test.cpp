/*
 * Checks the array of pointers, built on the item array and sharing its notices, lock and
 * iterators. A typed template wraps an untyped base. The array normally borrows its pointers, and
 * removing one leaves the object alive; DisposeAll and Dispose are the calls that delete the
 * objects. Tests therefore keep items on the stack or in unique_ptrs, except where disposal itself
 * is tested with items from new.
 */
#include "framework/memory/c_ptr_array.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/memory/c_collaborator_list.h"
#include "framework/support/notice_recorder.h"

namespace pelrano {
namespace {

using test::NoticeRecorder;
using Texts = std::vector<std::string>;

// Items that count their deletions.
struct Item {
    // Without a list the item's end goes unrecorded, which suits tests that don't deal with
    // deletion.
    explicit Item(int id, std::vector<int>* deleted = nullptr) : id(id), deleted(deleted) {}
    virtual ~Item()
    {
        if (deleted != nullptr)
            deleted->push_back(id);
    }
    int id;
    std::vector<int>* deleted;
};

// Follows each pointer, so the array must hold no null slots when this is called.
std::vector<int> ids(const CPtrArray<Item>& array)
{
    std::vector<int> out;
    for (std::int32_t i = 1; i <= array.GetNumItems(); ++i)
        out.push_back(array.ItemAt(i)->id);
    return out;
}

TEST(CVoidPtrArray, LookupsOfAbsentPointersAndOutOfRangeIndices)
{
    CPtrArray<Item> empty(3);
    EXPECT_EQ(empty.First(), nullptr);
    EXPECT_EQ(empty.Last(), nullptr);

    Item a(1), b(2), absent(3);
    CPtrArray<Item> array(3);
    array.Add(&a);
    array.Add(&b);
    // Two numberings meet here: IndexOf counts from 0 and answers -1 for an absent pointer,
    // Position counts from 1 and answers 0. ItemAt takes the one-based number, so a result of
    // IndexOf can't be passed to it directly.
    EXPECT_EQ(array.IndexOf(&b), 1);
    EXPECT_EQ(array.Position(&b), 2);
    EXPECT_EQ(array.IndexOf(&absent), -1);
    EXPECT_EQ(array.Position(&absent), 0);
    // Out of range, ItemAt answers null, where GetItem raises kBadIndex.
    EXPECT_EQ(array.ItemAt(0), nullptr);
    EXPECT_EQ(array.ItemAt(3), nullptr);
    EXPECT_EQ(array.First(), &a);
    EXPECT_EQ(array.Last(), &b);
    array.Remove(&absent); // nothing
    EXPECT_EQ(array.GetNumItems(), 2);
}

// A reference that isn't in the array still leads to an insertion: at index 2, or at the end when
// there are fewer than two items. So 9 goes between 1 and 2 in a list of two, and becomes the sole
// item of an empty one.
struct InsertAfterCase {
    int initialCount;
    bool referencePresent;
    std::vector<int> expected;
};

class CVoidPtrArrayInsertAfter : public ::testing::TestWithParam<InsertAfterCase> {};

TEST_P(CVoidPtrArrayInsertAfter, PlacesThePointerAfterTheReferenceOrAtIndexTwo)
{
    const InsertAfterCase& c = GetParam();
    // Owns the items; the array declared after it borrows them and is destroyed first.
    std::vector<std::unique_ptr<Item>> items;
    CPtrArray<Item> array(3);
    for (int i = 1; i <= c.initialCount; ++i) {
        items.push_back(std::make_unique<Item>(i));
        array.Add(items.back().get());
    }
    Item reference(0);
    Item inserted(9);
    // The present reference is the first item, so these cases need an initial count of at least 1.
    const Item* after = c.referencePresent ? array.ItemAt(1) : &reference;
    array.InsertAfter(&inserted, after);
    EXPECT_EQ(ids(array), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CVoidPtrArrayInsertAfter,
                         ::testing::Values(InsertAfterCase{0, false, {9}}, InsertAfterCase{1, false, {1, 9}},
                                           InsertAfterCase{2, false, {1, 9, 2}},
                                           InsertAfterCase{3, false, {1, 9, 2, 3}},
                                           InsertAfterCase{3, true, {1, 9, 2, 3}},
                                           InsertAfterCase{1, true, {1, 9}}),
                         [](const ::testing::TestParamInfo<InsertAfterCase>& info) {
                             return "Of" + std::to_string(info.param.initialCount) +
                                    (info.param.referencePresent ? "AfterAPresentItem" : "AfterAMissingItem");
                         });

TEST(CVoidPtrArray, MoveToFrontAndRemove)
{
    Item a(1), b(2), c(3);
    CPtrArray<Item> array(3);
    NoticeRecorder recorder(&array);
    array.Add(&a);
    array.Add(&b);
    array.Add(&c);
    array.MoveToFront(&a); // already first: nothing
    array.MoveToFront(&c);
    array.Remove(&a);
    EXPECT_EQ(ids(array), (std::vector<int>{3, 2}));
    // Three adds come first. Moving c from 3 to 1 gives c a b, so the removal of a is then
    // reported at index 2.
    EXPECT_EQ(recorder.texts(), (Texts{"ARR0 1", "ARR0 2", "ARR0 3", "ARR2 3 1", "ARR1 2"}));
}

// Gives the callback access to the array, as its data argument is already taken by the list of ids
// seen. It has to be set before the walk begins.
CPtrArray<Item>* g_walked = nullptr;

// The array is locked for the length of the walk, so the Remove and the Add in the callback are
// both refused without an error. The walk sees 1, 2, 3 and the lock is gone afterwards.
TEST(CVoidPtrArray, ForEachCallbackThatRemovesLeavesTheArrayUnchanged)
{
    Item a(1), b(2), c(3);
    CPtrArray<Item> array(3);
    array.Add(&a);
    array.Add(&b);
    array.Add(&c);
    g_walked = &array;
    std::vector<int> seen;
    array.ForEachWithData(
        [](void* item, void* data) {
            static_cast<std::vector<int>*>(data)->push_back(static_cast<Item*>(item)->id);
            g_walked->Remove(item);
            g_walked->Add(item);
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ids(array), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(array.isLocked());
}

// The exception passes through to the caller, and the lock returns to what it was before the walk
// rather than simply to open: an array locked beforehand is still locked.
TEST(CVoidPtrArray, AFailingCallbackRestoresThePreviousLockState)
{
    Item a(1);
    CPtrArray<Item> array(3);
    array.Add(&a);
    EXPECT_THROW(array.ForEach([](void*) { throw std::runtime_error("callback"); }), std::runtime_error);
    EXPECT_FALSE(array.isLocked());
    array.Lock(true);
    EXPECT_THROW(array.ForEach([](void*) { throw std::runtime_error("callback"); }), std::runtime_error);
    EXPECT_TRUE(array.isLocked());
}

TEST(CVoidPtrArray, FindFirstAndLastMatches)
{
    Item a(1), b(2), c(3), d(4);
    CPtrArray<Item> array(3);
    for (Item* item : {&a, &b, &c, &d})
        array.Add(item);
    int limit = 2;
    const auto above = [](void* item, void* data) {
        return static_cast<Item*>(item)->id > *static_cast<int*>(data);
    };
    // With a limit of 2 both 3 and 4 match; the search from the front answers c, the one from the
    // back d.
    EXPECT_EQ(array.FindItemWithData(above, &limit), &c);
    EXPECT_EQ(array.FindLastWithData(above, &limit), &d);
    limit = 9;
    EXPECT_EQ(array.FindLastWithData(above, &limit), nullptr);
    EXPECT_EQ(array.FindItem([](Item* item) { return item->id % 2 == 0; }), &b);
    // The assignment yields the variable itself, so its address is passed with the new value 4
    // already in it.
    EXPECT_EQ(array.FindItemWithData(
                  [](Item* item, void* data) { return item->id == *static_cast<int*>(data); }, &(limit = 4)),
              &d);
}

TEST(CPtrArray, DisposeAllDeletesEachItemOnceAndTellsOnlyDependents)
{
    std::vector<int> deleted;
    CPtrArray<Item> array(2);
    for (int i = 1; i <= 5; ++i)
        array.Add(new Item(i, &deleted));
    // Takes over item 4 before its slot is set to null; otherwise nothing would delete it. The
    // list of deletions is declared earlier and so still exists when this pointer deletes the
    // item.
    const std::unique_ptr<Item> fourth(array.ItemAt(4));
    array.SetItem(nullptr, 4); // null slots are skipped
    NoticeRecorder recorder(&array);
    CArrayIterator iterator(&array, 2);
    EXPECT_EQ(array.slotCount(), 6);
    array.DisposeAll();
    EXPECT_EQ(deleted, (std::vector<int>{1, 2, 3, 5})); // 4 is deleted by its unique_ptr afterwards
    // The null slot is reported too, and the indices rise from 1 to 5, unlike the falling ones of
    // DeleteAll.
    EXPECT_EQ(recorder.texts(), (Texts{"ARR1 1", "ARR1 2", "ARR1 3", "ARR1 4", "ARR1 5"}));
    // The iterator isn't adjusted by the disposal: its cursor stays at 2 although the array is
    // empty.
    EXPECT_EQ(iterator.current(), 2);
    EXPECT_TRUE(array.IsEmpty());
    // Five items in blocks of two had taken 6 slots; one block remains.
    EXPECT_EQ(array.slotCount(), 2);
}

TEST(CPtrArray, DisposeEndsTheItemsAndThenTheArray)
{
    std::vector<int> deleted;
    // Created with new because Dispose also deletes the array; the pointer must not be used after
    // that call.
    auto* array = new CPtrArray<Item>(3);
    array->Add(new Item(1, &deleted));
    NoticeRecorder recorder(array);
    array->Dispose();
    EXPECT_EQ(deleted, std::vector<int>{1});
    // The items are reported first and the end of the array last.
    EXPECT_EQ(recorder.texts(), (Texts{"ARR1 1", "ARR3 0"}));
}

// Instances of the template for different item types have separate ids, so an array of one type is
// not taken for an array of another. The collaborator list derives from one instance and answers
// to that id as well as its own.
TEST(CPtrArray, EachInstanceAnswersToItsOwnIdAndItsBases)
{
    CPtrArray<Item> items(3);
    CCollaboratorList list;
    EXPECT_EQ(items.IsA(CPtrArray<Item>::classId()), &items);
    EXPECT_EQ(items.IsA(CPtrArray<CCollaborator>::classId()), nullptr);
    EXPECT_EQ(items.IsA(CVoidPtrArray::classId()), &items);
    EXPECT_EQ(items.IsA(CCollaborator::classId()), &items);
    EXPECT_EQ(list.IsA(CCollaboratorList::classId()), &list);
    EXPECT_EQ(list.IsA(CPtrArray<CCollaborator>::classId()), &list);
    EXPECT_EQ(list.IsA(CPtrArray<Item>::classId()), nullptr);
    EXPECT_NE(CPtrArray<Item>::classId(), CPtrArray<CCollaborator>::classId());
}

} // namespace
} // namespace pelrano
