#include "core/threads/owning_thread.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace pelrano {
namespace {

// The maker's thread owns it from the start: another thread is refused even when it asks first,
// before the maker has asked at all.
TEST(OwningThread, TheMakersThreadOwnsItEvenWhenAnotherAsksFirst)
{
    const OwningThread owner;
    bool elsewhere = true;
    bool elsewhereAgain = true;
    std::thread([&] {
        elsewhere = owner.isCurrent();
        elsewhereAgain = owner.isCurrent();
    }).join();
    EXPECT_FALSE(elsewhere);
    EXPECT_FALSE(elsewhereAgain);
    EXPECT_TRUE(owner.isCurrent());

    // Made on another thread, it is that thread's, not the one that later holds it.
    std::unique_ptr<OwningThread> madeElsewhere;
    std::thread([&] { madeElsewhere = std::make_unique<OwningThread>(); }).join();
    EXPECT_FALSE(madeElsewhere->isCurrent());
}

} // namespace
} // namespace pelrano
