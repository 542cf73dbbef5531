#include "mail/relay/relay_cloud_scan_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/text_helpers.h"
#include "mail/cloud/relay_file_name.h"

namespace pelrano {
namespace {

std::string relayName(std::int32_t relay, bool info)
{
    return test::utf8(makeRelayFileName(relay, 99, info, 800000000.0));
}

TEST(RelayCloudScanEntries, KeepsTheRelayFilesOfItsNumberByNameAndPlace)
{
    const std::string job = relayName(4242, false);
    const std::string info = relayName(4242, true);
    std::string wide = job;
    wide.insert(std::string("Pelrano Job").size(), "\xe2\x82\xac \xf0\x9f\x96\xa8");
    const struct {
        std::string path;
        std::string kept; // the name kept; empty: only counted
    } rows[] = {
        {"/Pelrano/" + job, job},
        {"/Pelrano/notes.txt", ""},
        {"/Pelrano/" + relayName(7, false), ""},
        {info, info},
        {"/Pelrano/" + wide, wide},
        {"///", ""},
        {"", ""},
        {"/Pelrano/" + info + "//", info},
        {"/Pelrano/" + job + "/x", ""},
    };
    RelayCloudScanEntries entries;
    std::vector<std::string> expected;
    std::vector<std::size_t> places;
    for (const auto& row : rows) {
        entries.offer(std::u16string_view(test::fromUtf8(row.path).text()), 4242);
        if (!row.kept.empty()) {
            expected.push_back(row.kept);
            places.push_back(entries.listed() - 1);
        }
    }
    EXPECT_EQ(entries.listed(), std::size(rows));
    ASSERT_EQ(entries.count(), expected.size());
    for (std::size_t i = 0; i < entries.count(); ++i) {
        EXPECT_EQ(test::utf8(entries.name(i)), expected[i]);
        EXPECT_EQ(entries.place(i), places[i]);
    }
    entries.clear();
    EXPECT_EQ(entries.listed(), 0u);
    EXPECT_EQ(entries.count(), 0u);
}

} // namespace
} // namespace pelrano
