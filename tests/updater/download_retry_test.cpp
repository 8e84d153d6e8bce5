// Which failures a download task retries, and the waits between attempts,
// measured on a clock whose waits end at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "download_harness.hpp"

namespace marlin::updater {
namespace {

using namespace std::chrono_literals;
using test::ObjectAnswer;
using testing::DownloadHarness;

using Waits = std::vector<runtime::MonotonicClock::duration>;

TEST(DownloadRetries, ThreeNetworkFailuresGiveTheThirdErrorAfterTwoWaits) {
    DownloadHarness h;
    const PlanEntry item = h.plain("data/a.bin", "abc");
    // Different failures, all retried: the last one's code comes back.
    h.channel.answer_channel(item.sha256, {ObjectAnswer::with_status(500), ObjectAnswer::corrupted(),
                                           ObjectAnswer::redirect_to(307, "https://evil.test/files/" + item.sha256)});

    const auto result = h.run(item);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, Code::SERVICE_UNAVAILABLE);
    EXPECT_EQ(h.channel_count(item), 3u);
    EXPECT_EQ(h.instant_clock.waits(), (Waits{250ms, 500ms}));
    EXPECT_EQ(h.channel.session()->calls(), 3u);  // a fresh authorised request each time
}

TEST(DownloadRetries, ASuccessAfterOneFailureWaitsOnce) {
    DownloadHarness h;
    const PlanEntry item = h.plain("data/a.bin", "abc");
    h.channel.answer_channel(item.sha256, {ObjectAnswer::truncated(1), ObjectAnswer::correct()});

    ASSERT_TRUE(h.run(item));

    EXPECT_EQ(h.instant_clock.waits(), (Waits{250ms}));
    const auto sent = h.channel.channel_requests(item.sha256);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].header("Range"), "bytes=1-");
}

TEST(DownloadRetries, FileSystemFailuresEndTheTaskAtOnce) {
    struct Case {
        std::string name;
        std::function<void(DownloadHarness&, const PlanEntry&)> setup;
        std::string_view code;
        std::size_t requests;
    };
    const Case cases[] = {
        // The move into place fails: a folder stands at the file's path.
        {"the target is a folder", [](DownloadHarness& h, const PlanEntry&) { h.game.file("data/a.bin/inside", "x"); },
         "UPDATE_WRITE", 1},
        // A file stands where the target's folder should be.
        {"the target's folder is a file", [](DownloadHarness& h, const PlanEntry&) { h.game.file("data", "x"); },
         "UPDATE_PATH", 1},
        {"the target is a link",
         [](DownloadHarness& h, const PlanEntry&) {
             h.game.file("real.bin", "keep");
             h.game.link("data/a.bin", h.game.at("real.bin"));
         },
         "UPDATE_PATH", 1},
        {"the staging folder is a file",
         [](DownloadHarness& h, const PlanEntry&) { h.game.file(kStagingFolderName, ""); }, "UPDATE_PATH", 0},
        // Longer than the object, so it must go, and cannot.
        {"a folder has the download file's name",
         [](DownloadHarness& h, const PlanEntry& item) { h.game.folder(partial_download_name(item) + "/x"); },
         "UPDATE_WRITE", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadHarness h;
        const PlanEntry item = h.plain("data/a.bin", "abc");
        c.setup(h, item);

        const auto result = h.run(item);

        ASSERT_FALSE(result);
        EXPECT_EQ(code_text(result.error().code), c.code);
        EXPECT_EQ(h.channel_count(item), c.requests);
        EXPECT_TRUE(h.instant_clock.waits().empty());
    }
}

TEST(DownloadRetries, AFailedMoveLeavesTheVerifiedDownloadForTheNextJob) {
    DownloadHarness h;
    const PlanEntry item = h.plain("data/a.bin", "abc");
    h.game.file("data/a.bin/inside", "x");

    ASSERT_FALSE(h.run(item));
    EXPECT_EQ(h.game.read(partial_download_name(item)), "abc");

    // Once the folder is gone the next task installs without a request.
    std::filesystem::remove_all(h.game.at("data/a.bin"));
    ASSERT_TRUE(h.run(item));
    EXPECT_EQ(h.channel_count(item), 1u);
    EXPECT_EQ(h.game.read("data/a.bin"), "abc");
}

TEST(DownloadRetries, TheSessionsErrorIsRetriedAndReturned) {
    DownloadHarness h;
    const PlanEntry item = h.plain("data/a.bin", "abc");
    h.channel.session()->fail_with(ErrorRecord::offline_error());

    const auto result = h.run(item);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ErrorRecord::offline_error());
    EXPECT_EQ(h.channel.session()->calls(), 3u);
    EXPECT_EQ(h.channel_count(item), 0u);
}

}  // namespace
}  // namespace marlin::updater
