#include "core/errors/contract.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelrano {
namespace {

int elementAt(const std::vector<int>& values, std::size_t index)
{
    PELRANO_ASSERT(index < values.size());
    return values[index];
}

TEST(ContractTest, AKeptContractGoesOnAndABrokenOneStopsAtItsLine)
{
    const std::vector<int> values{4, 5};
    EXPECT_EQ(elementAt(values, 1), 5);
    // The report names the file, the line and the condition as written.
    EXPECT_DEATH(elementAt(values, 2),
                 "contract_test\\.cpp:[0-9]+: contract broken: index < values\\.size\\(\\)");
}

} // namespace
} // namespace pelrano
