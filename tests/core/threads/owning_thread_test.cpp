#include "core/threads/owning_thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace pelrano {
namespace {

// Bound at construction, the maker's thread owns it; bound at first use, whichever thread asks
// first does, and from then on no other.
TEST(OwningThread, OneThreadOwnsItAndNoOtherEver)
{
    const OwningThread made(OwningThread::Bind::atConstruction);
    const OwningThread used(OwningThread::Bind::atFirstUse);
    bool madeElsewhere = true;
    bool usedElsewhere = false;
    bool usedElsewhereAgain = false;
    std::thread([&] {
        madeElsewhere = made.isCurrent();
        usedElsewhere = used.isCurrent();
        usedElsewhereAgain = used.isCurrent();
    }).join();
    EXPECT_TRUE(made.isCurrent());
    EXPECT_FALSE(madeElsewhere);
    EXPECT_TRUE(usedElsewhere);
    EXPECT_TRUE(usedElsewhereAgain);
    EXPECT_FALSE(used.isCurrent()) << "the first thread that asked keeps it";
}

} // namespace
} // namespace pelrano
