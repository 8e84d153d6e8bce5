// One launcher per user: the lock, the hand-over to the running one and
// the folder it lives in.
#include "core/platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "support/eventually.hpp"
#include "support/temp_folder.hpp"

namespace marlin::platform {
namespace {

using test_support::eventually;
using test_support::TempFolder;

TEST(SingleInstance, ALaterClaimHandsItsMessageToTheFirst) {
    TempFolder temp;
    const auto folder = temp / "instance";
    auto first = claim_single_instance(folder, "first");
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(*first));
    std::mutex mutex;
    std::vector<std::string> received;
    std::get<std::unique_ptr<InstanceServer>>(*first)->serve([&](std::string message) {
        std::lock_guard lock(mutex);
        received.push_back(std::move(message));
    });

    const std::string message("program\0--flag\0", 15);
    auto second = claim_single_instance(folder, message);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return received.size() == 1;
    }));
    EXPECT_EQ(received[0], message);

    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstance, TheLockIsFreeOnceTheFirstIsGone) {
    TempFolder temp;
    const auto folder = temp / "instance";
    {
        auto first = claim_single_instance(folder, "");
        ASSERT_TRUE(first && std::holds_alternative<std::unique_ptr<InstanceServer>>(*first));
    }
    // Its socket is still there; the next start takes over.
    auto next = claim_single_instance(folder, "");
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(*next));
}

TEST(SingleInstance, AFolderOthersMayEnterIsRefused) {
    TempFolder temp;
    const auto folder = temp / "open";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    EXPECT_FALSE(claim_single_instance(folder, "").has_value());
    temp.write("file", "x");
    EXPECT_FALSE(claim_single_instance(temp / "file", "").has_value());
}

}  // namespace
}  // namespace marlin::platform
