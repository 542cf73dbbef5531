#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/text/core_class.h"
#include "core/text/list_slots.h"

namespace pelrano {

class ListBase;

// What a list tells its listeners (the kind argument of ListListener::listItemChanged).
enum ListChange : std::int32_t {
    kListChanged = 0,      // changed as a whole (removeAll, takeAll, addAll, clear, deleteAll); item is null
    kListItemAdded = 1,    // append, insertAt and everything built on them; item is the one added
    kListItemRemoved = 2,  // removeAt and everything built on it; item is the one removed
    kListItemReplaced = 3, // replace, replaceAtIndex; item is the new one
};

// Raises AppException kErrListIndex with the translation of "ERR_LIST_INDEX_OUT_OF_BOUNDS".
// `context` names the failed check ("List.get"); it is not part of the exception.
[[noreturn]] void raiseListIndexError(const char* context);

// Raises AppException kErrUnexpected with the translation of "ERR_UNEXPECTED" (a broken list
// invariant or a forbidden combination such as addAll between two owning lists).
[[noreturn]] void raiseUnexpectedError(const char* context);

// Raises AppException kErrUnexpected "Invalid list size in ensureSize():" followed by `size`.
[[noreturn]] void raiseListSizeError(std::int64_t size);

// An observer of one list. A listener is attached to at most one list at a time; destroying an
// attached listener detaches it first, and a list destroyed first leaves its listeners detached
// without calling them. Notifications arrive synchronously on the thread that changed the list.
class ListListener {
public:
    ListListener() = default;
    ListListener(const ListListener&) = delete;
    ListListener& operator=(const ListListener&) = delete;
    virtual ~ListListener();

    virtual void listChanged(ListBase& list) = 0;

    // `item` is the item added, removed or put in (see ListChange); the default calls listChanged.
    virtual void listItemChanged(ListBase& list, void* item, std::int32_t kind);

    // The list this listener is attached to, or null.
    ListBase* attachedList() const { return m_list; }

private:
    friend class ListBase;
    ListBase* m_list = nullptr;
};

// The part of every list that does not depend on its item type: listeners and their suspension.
// A list keeps no lock; a list shared between threads is guarded by its owner.
class ListBase : public CoreClass {
public:
    ListBase(const ListBase&) = delete;
    ListBase& operator=(const ListBase&) = delete;
    ~ListBase() override;

    // Attaches `listener`; raises kErrListIndex ("List.addListener") when it is already attached
    // to any list.
    void addListener(ListListener* listener);

    // Detaches `listener` from this list (nothing for null or a listener of another list).
    void removeListener(ListListener* listener);

    bool hasListener(const ListListener* listener) const;

    // Tells every listener, in the order of attachment, unless notifications are suspended.
    void notifyListeners(void* item, std::int32_t kind)
    {
        if (m_listeners != nullptr)
            tellListeners(item, kind);
    }

    bool notificationsSuspended() const { return m_suspension > 0; }

    // true suspends once more, false resumes once; resuming sends no catch-up notification.
    void suspendNotifications(bool suspend) { m_suspension += suspend ? 1 : -1; }

protected:
    ListBase() = default;
    // A moved-to list starts without listeners; the listeners stay with the list they joined.
    ListBase(ListBase&&) noexcept : CoreClass() {}

    // Clears every attached listener's list pointer without calling it, and forgets them all.
    void detachListeners();

private:
    void tellListeners(void* item, std::int32_t kind);

    // Made with the first listener: most lists never have one, and many are kept at once.
    std::unique_ptr<std::vector<ListListener*>> m_listeners;
    std::int32_t m_suspension = 0;
};

// The program's sequence container: an ordered, growable array of pointers to T (normally a class
// derived from CoreClass). An entry may be null and the same pointer may appear more than once;
// every search compares pointers and finds the first occurrence.
//
// Ownership: when the owns-items flag is set the list deletes every item that clear or deleteAll
// drops, every item it still holds when destroyed, and the item displaced by replace,
// replaceAtIndex and (on request) set. The delete operations (deleteAt, deleteItem, deleteLast,
// deleteAll, deleteItemsOf) delete whatever the flag says.
//
// Capacity: a list that must grow reserves the requested size + 1 + the growth step (at least 10;
// raised to 100, 1000 or 10000 once that total would pass 100, 1000 or 10000). Once the step is
// 10000 the array grows by at least half its capacity instead, so that appending n items one by
// one copies the array O(log n) times, not n / 10000 times. More than 10,000,000 items raise
// kErrUnexpected; growth never reserves more than that many + 1 + the step. Shrinking removals
// give the array back down to count + 10 slots.
//
// Index errors raise AppException kErrListIndex (raiseListIndexError) before anything is changed.
template <class T> class List : public ListBase {
public:
    using Compare = int (*)(T* a, T* b, void* context);
    using Predicate = int (*)(T* item, void* context);

    static constexpr std::int32_t kDefaultGrowthStep = 10;
    static constexpr std::int32_t kMaxItems = 10000000;
    static constexpr std::int32_t kLargestGrowthStep = 10000;

    explicit List(bool ownsItems = false, std::int32_t growthStep = kDefaultGrowthStep)
        : m_ownsItems(ownsItems)
    {
        setGrowthStep(growthStep);
        m_capacity = m_growthStep;
    }

    // Takes over the other list's items, sizes and owns-items flag (not its listeners); the other
    // list is left empty.
    List(List&& other) noexcept
        : ListBase(std::move(other)), m_capacity(other.m_capacity), m_growthStep(other.m_growthStep),
          m_ownsItems(other.m_ownsItems)
    {
        m_items.takeFrom(other.m_items);
        other.m_capacity = 0;
        other.m_growthStep = kDefaultGrowthStep;
    }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    ~List() override
    {
        detachListeners();
        // The array goes with the list: no shrinking to 10 slots on the way out.
        if (m_ownsItems)
            deleteItems();
    }

    // The CoreClass description, then the description of each non-null item.
    void describe(StringList& lines) const override
    {
        CoreClass::describe(lines);
        if constexpr (std::is_base_of_v<CoreClass, T>) {
            for (T* item : m_items) {
                if (item != nullptr)
                    item->describe(lines);
            }
        }
    }

    void setGrowthStep(std::int32_t n) { m_growthStep = n < kDefaultGrowthStep ? kDefaultGrowthStep : n; }
    std::int32_t growthStep() const { return m_growthStep; }
    std::int32_t capacity() const { return m_capacity; }

    // The item array: count() pointers, valid until the list changes.
    T* const* items() const { return m_items.data(); }

    void setOwnsItems(bool owns) { m_ownsItems = owns; }
    bool ownsItems() const { return m_ownsItems; }

    // Makes room for n items (see the class comment); raises kErrUnexpected for n above
    // 10,000,000 and then changes nothing.
    void ensureSize(std::int64_t n)
    {
        if (n > kMaxItems)
            raiseListSizeError(n);
        if (n <= m_capacity)
            return;
        const std::int64_t total = n + 1 + m_growthStep;
        if (total > kLargestGrowthStep)
            m_growthStep = kLargestGrowthStep;
        else if (total > 1000)
            m_growthStep = 1000;
        else if (total > 100)
            m_growthStep = 100;
        std::int64_t capacity = n + 1 + m_growthStep;
        if (m_growthStep >= kLargestGrowthStep) {
            const std::int64_t geometric =
                std::min<std::int64_t>(m_capacity + m_capacity / 2, kMaxItems + 1 + kLargestGrowthStep);
            capacity = std::max(capacity, geometric);
        }
        m_capacity = static_cast<std::int32_t>(capacity);
    }

    std::int32_t count() const { return static_cast<std::int32_t>(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }

    // Forgets every item without deleting any; with shrink a large array goes back to 10 slots.
    // Listeners hear kind 0.
    void removeAll(bool shrink = true)
    {
        m_items.clear();
        if (shrink && m_capacity > m_growthStep) {
            m_growthStep = kDefaultGrowthStep;
            reallocate(kDefaultGrowthStep);
        }
        notifyListeners(nullptr, kListChanged);
    }

    void removeAllOf(const List& other)
    {
        const std::vector<T*> others = other.m_items;
        for (T* item : others)
            remove(item);
    }

    // Removes `item` when present, then deletes it when not null, whether or not it was present.
    void deleteItem(T* item)
    {
        remove(item);
        destroy(item);
    }

    void deleteLast()
    {
        if (!isEmpty())
            deleteAt(count() - 1);
    }

    void deleteAt(std::int32_t index)
    {
        T* item = get(index);
        removeAt(index);
        destroy(item);
    }

    // deleteAll when the list owns its items, else removeAll.
    void clear()
    {
        if (m_ownsItems)
            deleteAll();
        else
            removeAll();
    }

    // Deletes every item, the last first, whatever the owns-items flag; one kind 0 notification.
    void deleteAll()
    {
        deleteItems();
        removeAll();
    }

    void deleteItemsOf(const List& other)
    {
        const std::vector<T*> others = other.m_items;
        for (T* item : others)
            deleteItem(item);
    }

    // Moves the other list's pointers behind this list's items; the other list is left empty
    // (its listeners hear kind 0), then this list's listeners hear kind 0. The owns-items flags are
    // not consulted. Nothing happens for the list itself.
    void takeAll(List& other, bool shrinkOther = true)
    {
        if (&other == this || other.isEmpty())
            return;
        ensureSize(static_cast<std::int64_t>(count()) + other.count());
        makeRoom(static_cast<std::size_t>(count()) + other.m_items.size());
        m_items.append(other.m_items.begin(), other.m_items.end());
        other.removeAll(shrinkOther);
        notifyListeners(nullptr, kListChanged);
    }

    // Copies the other list's pointers behind this list's items (both lists then hold them).
    // Raises kErrUnexpected when both lists own their items, and then changes nothing.
    void addAll(const List& other)
    {
        if (m_ownsItems && other.m_ownsItems)
            raiseUnexpectedError("addAll ownsItems vs ownsItems");
        if (other.isEmpty())
            return;
        const std::vector<T*> others = other.m_items;
        ensureSize(static_cast<std::int64_t>(count()) + static_cast<std::int64_t>(others.size()));
        makeRoom(static_cast<std::size_t>(count()) + others.size());
        m_items.append(others.data(), others.data() + others.size());
        notifyListeners(nullptr, kListChanged);
    }

    // The first item for which predicate(item, context) is non-zero, or null.
    T* find(Predicate predicate, void* context) const
    {
        for (T* item : m_items) {
            if (predicate(item, context) != 0)
                return item;
        }
        return nullptr;
    }

    // Sorts in place with compare(a, b, context) (negative: a before b): a quicksort around the
    // middle item, ranges of up to 11 items by exchange sort. Not stable; no notification.
    void sort(Compare compare, void* context)
    {
        if (count() <= 1)
            return;
        std::int32_t depth = 0;
        for (std::int32_t n = count(); n > 1; n /= 2)
            depth += 2;
        quickSort(compare, context, 0, count() - 1, depth);
    }

    // Exchanges each position with one drawn by the C library's rand; no notification.
    void shuffle()
    {
        const std::int32_t n = count();
        if (n <= 1)
            return;
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t j = std::rand() % n;
            if (j != i)
                swap(i, j);
        }
    }

    // Exchanges two items; nothing when i == j (unchecked); no notification.
    void swap(std::int32_t i, std::int32_t j)
    {
        if (i == j)
            return;
        if (!isIndex(i) || !isIndex(j))
            raiseListIndexError("List.swap");
        std::swap(m_items[static_cast<std::size_t>(i)], m_items[static_cast<std::size_t>(j)]);
    }

    // The first index holding this very pointer; -1 for null or when absent.
    std::int32_t indexOf(const T* item) const
    {
        if (item == nullptr)
            return -1;
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            if (m_items[i] == item)
                return static_cast<std::int32_t>(i);
        }
        return -1;
    }

    // Same count and every item of this list in the other; order and repetitions are not compared.
    bool sameItems(const List& other) const
    {
        if (count() != other.count())
            return false;
        for (T* item : m_items) {
            if (!other.contains(item))
                return false;
        }
        return true;
    }

    bool contains(const T* item) const { return indexOf(item) >= 0; }

    // Removes the first occurrence of `item`; returns it, or null when absent.
    T* remove(const T* item, bool shrink = true)
    {
        const std::int32_t index = indexOf(item);
        return index < 0 ? nullptr : removeAt(index, shrink);
    }

    // Removes one item and returns it; null, without any error, for an index outside the list.
    // With shrink, an array with more than a growth step of free slots is given back down to
    // count + 10 slots (and the growth step to 10). Listeners hear kind 2.
    T* removeAt(std::int32_t index, bool shrink = true)
    {
        if (!isIndex(index))
            return nullptr;
        T* item = m_items[static_cast<std::size_t>(index)];
        m_items.erase(m_items.begin() + index);
        if (shrink && m_capacity - count() > m_growthStep) {
            m_growthStep = kDefaultGrowthStep;
            reallocate(count() + kDefaultGrowthStep);
        }
        notifyListeners(item, kListItemRemoved);
        return item;
    }

    // Puts newItem into the first slot holding oldItem; an owning list deletes oldItem (unless it
    // is newItem itself). Listeners hear kind 3. False when oldItem is absent.
    bool replace(T* oldItem, T* newItem)
    {
        const std::int32_t index = indexOf(oldItem);
        if (index < 0)
            return false;
        m_items[static_cast<std::size_t>(index)] = newItem;
        if (m_ownsItems && oldItem != newItem)
            destroy(oldItem);
        notifyListeners(newItem, kListItemReplaced);
        return true;
    }

    // Puts newItem at index (0..count - 1, else kErrListIndex "List.replaceAtIndex"); an owning
    // list deletes the displaced item (unless it is newItem itself). Listeners hear kind 3.
    void replaceAtIndex(T* newItem, std::int32_t index)
    {
        if (!isIndex(index))
            raiseListIndexError("List.replaceAtIndex");
        T*& slot = m_items[static_cast<std::size_t>(index)];
        T* old = slot;
        slot = newItem;
        if (m_ownsItems && old != newItem)
            destroy(old);
        notifyListeners(newItem, kListItemReplaced);
    }

    // The last item removed, or null for an empty list.
    T* removeLast(bool shrink = true) { return removeAt(count() - 1, shrink); }

    T* get(std::int32_t index) const
    {
        if (!isIndex(index))
            raiseListIndexError("List.get");
        return m_items[static_cast<std::size_t>(index)];
    }
    T* first() const { return get(0); }
    T* last() const { return get(count() - 1); }
    T* lastItem() const { return last(); }

    // Puts item at index (tested as by get); an owning list deletes the displaced item when
    // deleteOld is set (unless it is item itself). No notification. Returns item.
    T* set(std::int32_t index, T* item, bool deleteOld)
    {
        if (!isIndex(index))
            raiseListIndexError("List.get");
        T*& slot = m_items[static_cast<std::size_t>(index)];
        T* old = slot;
        slot = item;
        if (m_ownsItems && deleteOld && old != item)
            destroy(old);
        return item;
    }

    void moveItemToStart(const T* item)
    {
        const std::int32_t index = indexOf(item);
        if (index > 0)
            moveToStart(index);
    }

    void moveToStart(std::int32_t index)
    {
        if (!isIndex(index))
            raiseListIndexError("List.moveToStart");
        if (index != 0)
            insertAt(removeAt(index), 0);
    }

    void moveItemToEnd(const T* item)
    {
        const std::int32_t index = indexOf(item);
        if (index >= 0)
            moveToEnd(index);
    }

    void moveToEnd(std::int32_t index)
    {
        if (!isIndex(index))
            raiseListIndexError("List.moveToEnd");
        if (index != count() - 1)
            append(removeAt(index));
    }

    // Moves the item at `from`. With exactIndex it ends at index `to` (to must then be below
    // count); without, it ends before the item that was at `to`, and `to` == count moves it to the
    // end. Listeners hear kind 2, then kind 1. Every check runs before the list changes.
    void moveTo(std::int32_t from, std::int32_t to, bool exactIndex = true)
    {
        if (to < 0 || to > count())
            raiseListIndexError("List.moveTo1");
        if (from < 0 || from > count())
            raiseListIndexError("List.moveTo2");
        T* item = get(from);
        if (exactIndex && to == count())
            raiseListIndexError("List.insertAt");
        remove(item);
        if (!exactIndex && from < to)
            --to;
        insertAt(item, to);
    }

    void moveItemTo(const T* item, std::int32_t to, bool exactIndex = true)
    {
        const std::int32_t index = indexOf(item);
        if (index < 0 || index == to)
            return;
        moveTo(index, to, exactIndex);
    }

    void moveItemBefore(const T* item, std::int32_t to) { moveItemTo(item, to, false); }

    // Inserts at index (0..count, else kErrListIndex "List.insertAt"); listeners hear kind 1.
    // Returns item.
    T* insertAt(T* item, std::int32_t index)
    {
        if (index < 0 || index > count())
            raiseListIndexError("List.insertAt");
        if (index == count())
            return append(item);
        ensureSize(static_cast<std::int64_t>(count()) + 1);
        makeRoom(static_cast<std::size_t>(count()) + 1);
        m_items.insert(static_cast<std::size_t>(index), item);
        notifyListeners(item, kListItemAdded);
        return item;
    }

    T* addIfAbsent(T* item) { return contains(item) ? item : append(item); }

    T* appendIfNotNull(T* item) { return item == nullptr ? nullptr : append(item); }

    // Appends item (null too); listeners hear kind 1. Returns item.
    T* append(T* item)
    {
        ensureSize(static_cast<std::int64_t>(count()) + 1);
        makeRoom(static_cast<std::size_t>(count()) + 1);
        m_items.push_back(item);
        notifyListeners(item, kListItemAdded);
        return item;
    }

    // Appends or inserts an item that the list takes over. The list must own its items. When the
    // list cannot take it (size limit, index error) the item is deleted before the error passes on.
    T* appendOwned(std::unique_ptr<T> item) { return insertOwned(std::move(item), count()); }
    T* insertOwned(std::unique_ptr<T> item, std::int32_t index)
    {
        if (!m_ownsItems)
            raiseUnexpectedError("List.insertOwned");
        if (index < 0 || index > count())
            raiseListIndexError("List.insertAt");
        ensureSize(static_cast<std::int64_t>(count()) + 1);
        return insertAt(item.release(), index);
    }

protected:
    // Lets an empty list that holds no array of its own keep up to `room` items in storage its
    // owner provides and keeps alive as long as the list (a list carved with room for its items
    // behind it). Growing past that room moves the items to an array of the list's own.
    void lendStorage(T** storage, std::int32_t room)
    {
        if (isEmpty())
            m_items.lend(storage, static_cast<std::size_t>(room));
    }
    // The same with the first `count` slots of that room holding items already, which the list
    // takes as if appended, without telling listeners: for a list that nobody has seen yet.
    void lendStorage(T** storage, std::int32_t room, std::int32_t count)
    {
        if (isEmpty()) {
            ensureSize(count);
            m_items.lend(storage, static_cast<std::size_t>(room));
            m_items.setCount(static_cast<std::size_t>(count));
        }
    }

private:
    bool isIndex(std::int32_t index) const { return index >= 0 && index < count(); }

    // Room for n items before they go in: the array grows to the capacity, as ensureSize set it.
    void makeRoom(std::size_t n)
    {
        if (m_items.room() < n)
            m_items.reserve(std::max(n, static_cast<std::size_t>(m_capacity)));
    }

    // Deletes the items from the last, leaving the array's capacity as it is.
    void deleteItems()
    {
        while (!m_items.empty()) {
            T* item = m_items.back();
            m_items.pop_back();
            destroy(item);
        }
    }

    static void destroy(T* item)
    {
        // The one place where a list deletes an item it owns (or is told to delete).
        std::unique_ptr<T> owned(item);
    }

    void reallocate(std::int32_t capacity)
    {
        m_items.shrinkTo(static_cast<std::size_t>(capacity));
        m_capacity = capacity;
    }

    // `depth` is the number of partition rounds left before the range is heap-sorted instead:
    // shapes that unbalance every partition (an organ pipe around the middle pivot) would
    // otherwise take quadratic time. The smaller side is sorted by recursion and the larger one
    // in this loop (without the size test), so the recursion stays about log2(count) deep.
    void quickSort(Compare compare, void* context, std::int32_t lo, std::int32_t hi, std::int32_t depth)
    {
        if (hi - lo <= 10) {
            exchangeSort(compare, context, lo, hi);
            return;
        }
        while (lo < hi) {
            if (depth == 0) {
                heapSort(compare, context, lo, hi);
                return;
            }
            --depth;
            const std::int32_t p = partition(compare, context, lo, hi);
            if (p - lo < hi - p) {
                quickSort(compare, context, lo, p, depth);
                lo = p + 1;
            } else {
                quickSort(compare, context, p + 1, hi, depth);
                hi = p;
            }
        }
    }

    void heapSort(Compare compare, void* context, std::int32_t lo, std::int32_t hi)
    {
        const std::int32_t n = hi - lo + 1;
        for (std::int32_t root = n / 2 - 1; root >= 0; --root)
            siftDown(compare, context, lo, root, n);
        for (std::int32_t end = n - 1; end > 0; --end) {
            swap(lo, lo + end);
            siftDown(compare, context, lo, 0, end);
        }
    }

    // Restores the heap below root in the n items from lo.
    void siftDown(Compare compare, void* context, std::int32_t lo, std::int32_t root, std::int32_t n)
    {
        for (;;) {
            std::int32_t child = 2 * root + 1;
            if (child >= n)
                return;
            if (child + 1 < n && compare(at(lo + child), at(lo + child + 1), context) < 0)
                ++child;
            if (compare(at(lo + root), at(lo + child), context) >= 0)
                return;
            swap(lo + root, lo + child);
            root = child;
        }
    }

    void exchangeSort(Compare compare, void* context, std::int32_t lo, std::int32_t hi)
    {
        for (std::int32_t i = lo; i <= hi; ++i) {
            for (std::int32_t j = i + 1; j <= hi; ++j) {
                if (compare(at(i), at(j), context) > 0)
                    swap(i, j);
            }
        }
    }

    // Hoare partition around the item in the middle, which is followed as it moves.
    std::int32_t partition(Compare compare, void* context, std::int32_t lo, std::int32_t hi)
    {
        std::int32_t m = lo + (hi - lo) / 2;
        std::int32_t i = lo - 1;
        std::int32_t j = hi + 1;
        const std::int32_t lastIndex = count() - 1;
        for (;;) {
            while (j > 0) {
                --j;
                if (compare(at(j), at(m), context) <= 0)
                    break;
            }
            while (i < lastIndex) {
                ++i;
                if (compare(at(i), at(m), context) >= 0)
                    break;
            }
            if (i >= j)
                break;
            if (i > m)
                m = i;
            if (j < m)
                m = j;
            swap(i, j);
            if (i == m) {
                m = j;
                ++j;
            } else if (j == m) {
                m = i;
                --i;
            }
        }
        if (m == hi)
            m = hi - 1;
        return m;
    }

    T* at(std::int32_t index) const { return m_items[static_cast<std::size_t>(index)]; }

    std::int32_t m_capacity = 0;
    ListSlots<T> m_items;
    std::int32_t m_growthStep = kDefaultGrowthStep;
    bool m_ownsItems = false;
};

// A List<CoreClass> whose items are all T: get, first and last answer T, and every operation
// that puts an item in takes a T, which keeps other classes out.
template <class T> class CoreList : public List<CoreClass> {
public:
    explicit CoreList(bool ownsItems = false, std::int32_t growthStep = kDefaultGrowthStep)
        : List<CoreClass>(ownsItems, growthStep)
    {
    }

    T* get(std::int32_t index) const { return static_cast<T*>(List<CoreClass>::get(index)); }
    T* first() const { return get(0); }
    T* last() const { return get(count() - 1); }
    T* lastItem() const { return last(); }

    T* append(T* item) { return static_cast<T*>(List<CoreClass>::append(item)); }
    T* insertAt(T* item, std::int32_t index)
    {
        return static_cast<T*>(List<CoreClass>::insertAt(item, index));
    }
    T* appendOwned(std::unique_ptr<T> item)
    {
        return static_cast<T*>(List<CoreClass>::appendOwned(std::move(item)));
    }
    T* insertOwned(std::unique_ptr<T> item, std::int32_t index)
    {
        return static_cast<T*>(List<CoreClass>::insertOwned(std::move(item), index));
    }
    T* addIfAbsent(T* item) { return static_cast<T*>(List<CoreClass>::addIfAbsent(item)); }
    T* appendIfNotNull(T* item) { return static_cast<T*>(List<CoreClass>::appendIfNotNull(item)); }
    T* set(std::int32_t index, T* item, bool deleteOld)
    {
        return static_cast<T*>(List<CoreClass>::set(index, item, deleteOld));
    }
    bool replace(T* oldItem, T* newItem) { return List<CoreClass>::replace(oldItem, newItem); }
    void replaceAtIndex(T* newItem, std::int32_t index) { List<CoreClass>::replaceAtIndex(newItem, index); }

    // The put of the keyed lists: deletes `existing` (when not null) and appends entry, which the
    // list takes over, so the entry's key ends up last. An entry the list already holds
    // (existing == entry) only moves to the end.
    T* replaceWith(T* existing, std::unique_ptr<T> entry)
    {
        if (existing != nullptr && existing == entry.get()) {
            moveItemToEnd(entry.release());
            return existing;
        }
        if (existing != nullptr)
            deleteItem(existing);
        return appendOwned(std::move(entry));
    }
};

} // namespace pelrano
