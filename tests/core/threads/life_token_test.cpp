#include "core/threads/life_token.h"

#include <gtest/gtest.h>

#include <memory>

namespace pelrano {
namespace {

struct Owner {
    int value = 7;
    LifeToken life;
};

// A watched pointer reaches its object while it lives, and never after its life ended, it was
// let go, or when it was made of nothing.
TEST(WatchedPointer, ReachesTheObjectOnlyWhileItLives)
{
    auto owner = std::make_unique<Owner>();
    const WatchedPointer<Owner> watched(owner.get(), owner->life.watch());
    WatchedPointer<Owner> released = watched;
    ASSERT_EQ(watched.get(), owner.get());
    released.reset();
    EXPECT_EQ(released.get(), nullptr);
    EXPECT_EQ(WatchedPointer<Owner>().get(), nullptr);
    EXPECT_EQ(WatchedPointer<Owner>(owner.get(), LifeWatch()).get(), nullptr);

    owner->life.end();
    EXPECT_EQ(watched.get(), nullptr) << "ended before the object is gone";
    owner = std::make_unique<Owner>();
    const WatchedPointer<Owner> next(owner.get(), owner->life.watch());
    owner.reset();
    EXPECT_EQ(next.get(), nullptr) << "the member's own destruction ends the life";
// GCC 12 at -O2 cannot see that get() reads the address only while the life lasts, and warns that
// the freed object's address may be used.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
    EXPECT_EQ(watched.get(), nullptr);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

} // namespace
} // namespace pelrano
