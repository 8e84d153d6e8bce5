/*
 * Checks a permit with a single holder, represented by a movable guard that gives it back on
 * release(), on destruction or when another guard is assigned over it. A guard gives back only
 * what it still holds, so releasing twice or destroying a moved-from guard changes nothing.
 * Looking with is_available() must not disturb an acquisition on another thread.
 */
#include "core/runtime/permit.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace marlin::runtime {
namespace {

TEST(Permit, OnlyOneHolderAtATime) {
    Permit permit;
    EXPECT_TRUE(permit.is_available());
    auto first = permit.try_acquire();
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(permit.is_available());
    EXPECT_EQ(permit.try_acquire(), std::nullopt);
    first->release();
    EXPECT_FALSE(first->holds());
    first->release();  // a second release gives back nothing
    auto second = permit.try_acquire();
    EXPECT_TRUE(second.has_value());
    EXPECT_EQ(permit.try_acquire(), std::nullopt) << "the double release did not free a held permit";
}

TEST(Permit, GuardMovedToAnotherThreadReleasesItThere) {
    Permit permit;
    std::optional<PermitGuard> guard = permit.try_acquire();
    ASSERT_TRUE(guard.has_value());
    PermitGuard moved = std::move(*guard);
    // The optional still contains a guard object, but that guard is now empty.
    EXPECT_FALSE(guard->holds());
    guard.reset();
    EXPECT_FALSE(permit.is_available()) << "destroying the moved-from guard released nothing";

    std::thread releaser([g = std::move(moved)]() mutable { g.release(); });
    releaser.join();
    EXPECT_TRUE(permit.try_acquire().has_value());
}

TEST(Permit, GuardDropReleasesAndMoveAssignReleasesTheOldPermit) {
    Permit a;
    Permit b;
    {
        auto g = a.try_acquire();
        ASSERT_TRUE(g.has_value());
    }
    EXPECT_TRUE(a.is_available());

    // The guard is moved out of a temporary optional; the emptied temporary then dies without
    // freeing the permit.
    PermitGuard holder = *a.try_acquire();
    // Taking b's permit into the same guard has to give back a's, as no other guard is left to do
    // it.
    holder = *b.try_acquire();
    EXPECT_TRUE(a.is_available());
    EXPECT_FALSE(b.is_available());
}

TEST(Permit, ProbeNeverMakesAConcurrentAcquisitionFail) {
    Permit permit;
    std::atomic<bool> stop{false};
    std::atomic<long> probes{0};
    std::thread prober([&] {
        while (!stop.load()) {
            (void)permit.is_available();
            probes.fetch_add(1);
        }
    });
    // The only other user only looks, so every real acquisition must succeed.
    int failures = 0;
    // The guard dies at the end of each round, so the permit is free again for the next. If
    // is_available() took the permit even briefly, some of these 200,000 attempts could meet it
    // and fail.
    for (int i = 0; i < 200'000; ++i) {
        auto g = permit.try_acquire();
        if (!g) ++failures;
    }
    stop = true;
    prober.join();
    EXPECT_EQ(failures, 0);
    EXPECT_GT(probes.load(), 0);
}

TEST(Permit, GuardMayOutliveThePermit) {
    auto permit = std::make_unique<Permit>();
    auto guard = permit->try_acquire();
    ASSERT_TRUE(guard.has_value());
    // The guard now outlives the Permit object, so the state that release() touches cannot live
    // only inside that object.
    permit.reset();
    guard->release();  // must not touch freed memory (ASan watches)
}

TEST(Permit, MovedFromPermitCannotBeTaken) {
    Permit original;
    Permit moved = std::move(original);
    // The permit went along with the move: the old object reads as taken, and the new one can be
    // acquired.
    EXPECT_FALSE(original.try_acquire().has_value());  // NOLINT(bugprone-use-after-move)
    EXPECT_FALSE(original.is_available());             // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(moved.try_acquire().has_value());
}

}  // namespace
}  // namespace marlin::runtime
