/*
 * Stores a sequence of values as runs of equal neighbours, with m_numItems counting the runs and
 * m_length the positions they cover. Lookups add up run counts from the first run on, so their
 * cost grows with the number of runs. Edits change a count in place where they can, and otherwise
 * insert or delete runs through CArray before notifying the dependents. The run helpers leave
 * m_length alone, so the calling method has to keep it equal to the sum of the counts.
 */
#include "framework/memory/c_run_array.h"

#include "core/errors/c_exception.h"

namespace pelrano {

ClassId CRunArray::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CRunArray::CRunArray(std::int16_t blockSize) : CArray(sizeof(Run), blockSize)
{
}

CRunArray* CRunArray::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CRunArray*>(CArray::IsA(id));
}

std::unique_ptr<CCollaborator> CRunArray::Copy() const
{
    return std::make_unique<CRunArray>(*this);
}

void CRunArray::FindRun(std::int32_t position, std::int32_t* runIndex, std::int32_t* runStart) const
{
    *runIndex = -1;
    *runStart = -1;
    if (position < 1 || position > m_length)
        return;
    std::int32_t start = 1;
    for (std::int32_t r = 0; r < m_numItems; ++r) {
        // First position after this run. With runs {3,10},{2,20}, position 4 is not below 4, so
        // start becomes 4; the second run ends before 6 and is the answer, index 1 with start 4.
        const std::int32_t next = start + runs()[r].count;
        if (position < next) {
            *runIndex = r;
            *runStart = start;
            return;
        }
        start = next;
    }
}

std::int32_t CRunArray::coveringRun(std::int32_t position, std::int32_t* runStart) const
{
    std::int32_t r = -1;
    FindRun(position, &r, runStart);
    if (r < 0)
        throwFailure(kBadIndex, -1);
    return r;
}

void CRunArray::InsertRun(std::int32_t runIndex, std::int32_t count, std::int32_t value)
{
    const Run run{count, value};
    InsertAtIndex(&run, runIndex);
}

void CRunArray::DeleteRun(std::int32_t runIndex)
{
    DeleteItem(runIndex);
    // The run that followed the deleted one now has its index. Deleting run 2 of {2,5},{1,7},{3,5}
    // leaves two runs of value 5, which become {5,5}. The run pointer is fetched after DeleteItem
    // because that call may move the block.
    if (runIndex > 1 && runIndex <= m_numItems) {
        Run* r = mutableRuns();
        if (r[runIndex - 2].value == r[runIndex - 1].value) {
            r[runIndex - 2].count += r[runIndex - 1].count;
            DeleteItem(runIndex);
        }
    }
}

void CRunArray::shrinkRun(std::int32_t r)
{
    if (runs()[r].count == 1)
        DeleteRun(r + 1);
    else
        --mutableRuns()[r].count;
}

void CRunArray::InsertValues(std::int32_t position, std::int32_t value, std::int32_t count)
{
    if (count < 1)
        return;
    std::int32_t r = -1;
    std::int32_t start = -1;
    FindRun(position, &r, &start);
    std::int32_t working = position;
    if (r < 0) {
        // Appending looks only at the last run: an equal value lengthens it, another value starts
        // a new run.
        if (m_length > 0 && runs()[m_numItems - 1].value == value)
            ++mutableRuns()[m_numItems - 1].count;
        else
            InsertRun(m_numItems + 1, 1, value);
        ++m_length;
        working = m_length;
    } else {
        // The covering run first grows by one, then SetValue recolours that position, splitting or
        // joining as needed. Its 'RUN1' therefore goes out before the final 'RUN0', with only one
        // of the new positions counted.
        ++mutableRuns()[r].count;
        ++m_length;
        SetValue(position, value);
    }
    if (count > 1) {
        // The run is looked up again since SetValue may have shifted it. Inserting three 20s at
        // position 2 of {3,10} gives {1,10},{1,20},{2,10} first, then the middle run grows to 3
        // and the length to 6.
        FindRun(working, &r, &start);
        mutableRuns()[r].count += count - 1;
        m_length += count - 1;
    }
    std::int32_t length = m_length;
    NotifyDependents(kRunLengthChanged, &length);
}

void CRunArray::SetValue(std::int32_t position, std::int32_t value)
{
    std::int32_t start = -1;
    const std::int32_t r = coveringRun(position, &start);
    // A copy, because the inserts below shift the runs and may move the block.
    const Run run = runs()[r];
    const std::int32_t end = start + run.count - 1;
    if (run.value != value) {
        if (r > 0 && position == start && runs()[r - 1].value == value) {
            // Growing the neighbour before shrinking lets DeleteRun join three runs: setting
            // position 3 of {2,5},{1,7},{2,5} to 5 makes the first count 3, then deletes the
            // middle run and merges to {5,5}.
            ++mutableRuns()[r - 1].count;
            shrinkRun(r);
        } else if (r < m_numItems - 1 && position == end && runs()[r + 1].value == value) {
            // Must come before shrinkRun, which may delete run r and move this neighbour down by
            // one.
            ++mutableRuns()[r + 1].count;
            shrinkRun(r);
        } else if (run.count == 1) {
            mutableRuns()[r].value = value;
        } else {
            // Splits into up to three runs. Setting position 3 of {5,10} to 20 inserts {2,10}
            // before and {2,10} after, then overwrites the old run between them with {1,20}.
            std::int32_t at = r + 1; // 1-based index of run r
            if (position > start) {
                InsertRun(at, position - start, run.value);
                ++at;
            }
            if (position < end)
                InsertRun(at + 1, end - position, run.value);
            mutableRuns()[at - 1] = Run{1, value};
        }
    }
    // Sent even when the position already had this value.
    NotifyDependents(kRunValueChanged, &position);
}

std::int32_t CRunArray::GetValue(std::int32_t position) const
{
    std::int32_t start = -1;
    return runs()[coveringRun(position, &start)].value;
}

void CRunArray::DeleteValue(std::int32_t position)
{
    std::int32_t start = -1;
    shrinkRun(coveringRun(position, &start));
    // Lowered after the run is shrunk, so a dependent hearing 'ARR1' for a deleted run still sees
    // the old length.
    --m_length;
    std::int32_t length = m_length;
    NotifyDependents(kRunLengthChanged, &length);
}

void CRunArray::DeleteAllValues()
{
    // Drops the runs in one step, where DeleteAll would send an 'ARR1' for each.
    Resize(0);
    m_length = 0;
    std::int32_t length = 0;
    NotifyDependents(kRunLengthChanged, &length);
}

std::int64_t CRunArray::SumRange(std::int32_t from, std::int32_t to) const
{
    if (from < 1)
        from = 1;
    if (to > m_length)
        to = m_length;
    if (to < from)
        return 0;
    std::int32_t r = -1;
    std::int32_t start = -1;
    FindRun(from, &r, &start);
    std::int64_t sum = 0;
    std::int32_t position = from;
    for (; r < m_numItems; ++r) {
        const Run run = runs()[r];
        const std::int32_t end = start + run.count - 1;
        const std::int32_t last = end < to ? end : to;
        // Widened to 64 bits before multiplying. For positions 2..4 of {3,10},{2,20} the first run
        // adds 2 * 10 and the second 1 * 20, giving 40.
        sum += std::int64_t{last - position + 1} * run.value;
        if (last == to)
            break;
        position = end + 1;
        start = end + 1;
    }
    return sum;
}

std::int32_t CRunArray::FindPositionForSum(std::int64_t target) const
{
    std::int64_t sum = 0;
    std::int32_t after = 1;
    for (std::int32_t r = 0; r < m_numItems; ++r) {
        const Run run = runs()[r];
        sum += std::int64_t{run.count} * run.value;
        after += run.count;
        if (sum >= target) {
            // Also keeps the division below from dividing by zero.
            if (run.value == 0 || run.count == 0)
                return 1;
            // Counts back from the position after the run. With {3,10},{2,20} and target 45, sum
            // is 70 and after is 6; 25 / 20 + 1 is 2, so the answer is 4, where the sum goes from
            // 30 to 50.
            return static_cast<std::int32_t>(after - ((sum - target) / run.value + 1));
        }
    }
    return -1;
}

} // namespace pelrano
