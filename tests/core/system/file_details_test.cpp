/*
 * Checks that a FileDetailsList sorts by modification time in ascending order and that copying a
 * FileDetails keeps its fields.
 */
#include "core/system/file_details.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelrano {
namespace {

std::vector<double> times(FileDetailsList& list)
{
    std::vector<double> out;
    for (std::int32_t i = 0; i < list.count(); ++i)
        out.push_back(list.get(i)->modificationTime);
    return out;
}

// Undated entries have time 0, so plain numeric order puts them before the dated ones, and a
// negative time before them.
TEST(FileDetails, SortByDatePutsUndatedEntriesFirst)
{
    FileDetailsList list;
    // 0 and 20 occur twice, and both copies have to survive the sort.
    for (double time : {50.0, 0.0, -3.0, 700.0, 20.0, 0.0, 20.0, 1e9, 5.0, 6.0, 7.0, 8.0, 1.0})
        list.append(new FileDetails("/cache/f", 1, time));
    list.sort(compareFileDetailsByDate, nullptr);
    EXPECT_EQ(times(list), (std::vector<double>{-3, 0, 0, 1, 5, 6, 7, 8, 20, 20, 50, 700, 1e9}));

    // An empty list and a single entry leave nothing to compare.
    FileDetailsList none;
    none.sort(compareFileDetailsByDate, nullptr);
    FileDetailsList one;
    one.append(new FileDetails("a", 0, 9));
    one.sort(compareFileDetailsByDate, nullptr);
    EXPECT_EQ(times(one), std::vector<double>{9});
}

TEST(FileDetails, CopiesCarryEveryField)
{
    // The size is 3 GiB, above the largest signed 32-bit value, so a narrowed copy would show.
    FileDetails entry("/dav/a.txt", 3221225472, 12.5);
    entry.note = "n";
    entry.kind = 4;
    const FileDetails copy(entry);
    EXPECT_EQ(copy.name.text8(), std::string("/dav/a.txt"));
    EXPECT_EQ(copy.size, 3221225472);
    EXPECT_EQ(copy.modificationTime, 12.5);
    EXPECT_EQ(copy.note.text8(), std::string("n"));
    EXPECT_EQ(copy.kind, 4);
}

} // namespace
} // namespace pelrano
