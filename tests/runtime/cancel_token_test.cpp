/*
 * Checks a cancellation flag that copies share and that spreads from parent to child but not back.
 * Callbacks are tied to a Registration: they run on cancel(), or during on_cancel() if the token
 * is already cancelled, and dropping the Registration first keeps them from running. The none()
 * token stands apart, since cancelling it has no effect.
 */
#include "core/runtime/cancel_token.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace marlin::runtime {
namespace {

TEST(CancelToken, CopiesShareOneFlag) {
    CancelToken a;
    CancelToken b = a;
    EXPECT_FALSE(a.is_cancelled());
    b.cancel();
    EXPECT_TRUE(a.is_cancelled());
    EXPECT_TRUE(b.is_cancelled());
}

TEST(CancelToken, ChildrenFollowTheirParentButNotTheOtherWay) {
    CancelToken parent;
    CancelToken child = parent.child();
    CancelToken grandchild = child.child();
    CancelToken sibling = parent.child();

    // Cancelling the middle of the tree tells the directions apart: the grandchild below follows,
    // while the parent above and the sibling beside it do not.
    child.cancel();
    EXPECT_FALSE(parent.is_cancelled());
    EXPECT_FALSE(sibling.is_cancelled());
    EXPECT_TRUE(grandchild.is_cancelled());

    parent.cancel();
    EXPECT_TRUE(sibling.is_cancelled());
    EXPECT_TRUE(parent.child().is_cancelled()) << "a child of a cancelled token starts cancelled";
}

TEST(CancelToken, ChildOutlivesParentHandles) {
    CancelToken child;
    {
        CancelToken parent;
        // The parent handle dies at the closing brace, so from there on the child has to work
        // without it.
        child = parent.child();
    }
    EXPECT_FALSE(child.is_cancelled());
    child.cancel();
    EXPECT_TRUE(child.is_cancelled());
}

TEST(CancelToken, CallbacksRunOnceAndAtOnceWhenAlreadyCancelled) {
    CancelToken token;
    int early = 0;
    Registration first = token.on_cancel([&] { ++early; });
    token.cancel();
    // Cancelling again must not run the callback again, so the count stays at 1.
    token.cancel();
    EXPECT_EQ(early, 1);

    int late = 0;
    Registration second = token.on_cancel([&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST(CancelToken, DroppedRegistrationNeverRuns) {
    CancelToken token;
    int calls = 0;
    Registration r = token.on_cancel([&] { ++calls; });
    r.reset();
    token.cancel();
    EXPECT_EQ(calls, 0);
}

TEST(CancelToken, CancelFromAnotherThreadRunsCallbacksThere) {
    CancelToken token;
    std::atomic<std::thread::id> ran_on{};
    Registration r = token.on_cancel([&] { ran_on = std::this_thread::get_id(); });
    std::thread canceller([token]() mutable { token.cancel(); });
    // Read before the join: a joined std::thread reports the default id, which would equal ran_on
    // if the callback had not run.
    const auto canceller_id = canceller.get_id();
    canceller.join();
    EXPECT_EQ(ran_on.load(), canceller_id);
}

TEST(CancelToken, NoneIsNeverCancelled) {
    CancelToken none = CancelToken::none();
    none.cancel();
    EXPECT_FALSE(none.is_cancelled());
    EXPECT_FALSE(none.can_be_cancelled());
    int calls = 0;
    Registration r = none.on_cancel([&] { ++calls; });
    EXPECT_EQ(calls, 0);

    // A child of none is an ordinary token with a flag of its own.
    CancelToken child = none.child();
    child.cancel();
    EXPECT_TRUE(child.is_cancelled());
}

}  // namespace
}  // namespace marlin::runtime
