#pragma once

#include <cstdint>

#include "framework/memory/c_array.h"

namespace pelrano {

// A run-length array of 32-bit values: the items stored are runs {count, value}; seen from
// outside (GetNumItems) the items are the `length` positions, counted from 1. Adjacent runs
// normally carry different values. Used for table row heights and column widths, so that
// the extent of a range of equal rows is one multiplication.
//
// Notices besides the array ones: 'RUN0' (info: the new length) from InsertValues,
// DeleteValue and DeleteAllValues; 'RUN1' (info: the position) from SetValue.
// GetValue, SetValue and DeleteValue raise kBadIndex for a position outside 1..length.
class CRunArray : public CArray {
public:
    struct Run {
        std::int32_t count;
        std::int32_t value;
    };

    explicit CRunArray(std::int16_t blockSize);
    CRunArray(const CRunArray& other) = default;

    CRunArray* IsA(ClassId id) override;
    std::unique_ptr<CCollaborator> Copy() const override;

    // The number of positions.
    std::int32_t GetNumItems() const override { return m_length; }

    // Inserts `count` positions of `value` before `position`; a position outside 1..length
    // appends. A count below 1 inserts nothing.
    void InsertValues(std::int32_t position, std::int32_t value, std::int32_t count);
    // Gives one position its value, splitting its run or joining a neighbour.
    void SetValue(std::int32_t position, std::int32_t value);
    std::int32_t GetValue(std::int32_t position) const;
    void DeleteValue(std::int32_t position);
    void DeleteAllValues();

    // The sum of the values at positions from..to, clamped to 1..length; 0 when to < from.
    std::int64_t SumRange(std::int32_t from, std::int32_t to) const;
    // The position p with sum(1..p-1) < target <= sum(1..p) (1 when the run reaching the
    // target has value or count 0); -1 when the total never reaches the target.
    std::int32_t FindPositionForSum(std::int64_t target) const;
    // The zero-based index of the run covering the position and the position where that
    // run starts; both -1 outside 1..length.
    void FindRun(std::int32_t position, std::int32_t* runIndex, std::int32_t* runStart) const;

    // Raw run operations (1-based run index); they do not change `length`. DeleteRun joins
    // the runs on either side of the gap when they carry the same value.
    void InsertRun(std::int32_t runIndex, std::int32_t count, std::int32_t value);
    void DeleteRun(std::int32_t runIndex);

    std::int32_t runCount() const { return m_numItems; }
    // The runs (index 0 is run 1); stale after any change.
    const Run* runs() const { return static_cast<const Run*>(storage()->block); }

    static ClassId classId();

private:
    Run* mutableRuns() { return static_cast<Run*>(storage()->block); }
    // The zero-based run covering the position, raising kBadIndex outside 1..length.
    std::int32_t coveringRun(std::int32_t position, std::int32_t* runStart) const;
    // Shrinks run r (zero-based) by one position, deleting it when it was its last.
    void shrinkRun(std::int32_t r);

    std::int32_t m_length = 0;
};

} // namespace pelrano
