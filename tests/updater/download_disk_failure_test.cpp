// The disk failing under a download. A download file that cannot be forced
// to disk: the flush runs beside the verification, and what comes out must
// still be what flushing first and verifying after gives: "UPDATE_WRITE" at
// once, not retried, with the received bytes kept and credited, whatever
// the hash found or the pause holds. A write that stops part of the way
// through a chunk: what it did write is still credited.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "download_harness.hpp"
#include "flush_hook.hpp"
#include "support/time_factor.hpp"

namespace marlin::updater {
namespace {

using namespace std::chrono_literals;
using test::ObjectAnswer;
using testing::DownloadHarness;

class FlushFailure : public ::testing::Test {
protected:
    // Every flush fails with EIO.
    void fail_flushes() {
        testing::set_flush_hook([](int) {
            errno = EIO;
            return -1;
        });
    }
    void TearDown() override { testing::set_flush_hook(nullptr); }

    // The task's result, or none when it has not ended within 10 s (times the
    // test time factor).
    std::optional<Result<InstalledFile>> run_bounded_in_time(const PlanEntry& item) {
        auto running = std::async(std::launch::async, [&] { return h.run(item); });
        if (running.wait_for(test_support::scaled(10s)) != std::future_status::ready) {
            h.set_paused(false);  // let it end before the harness goes away
            running.wait();
            return std::nullopt;
        }
        return running.get();
    }

    DownloadHarness h;
    const std::string content = std::string(70'000, 'a') + std::string(30'000, 'b');
};

TEST_F(FlushFailure, EndsTheTaskWithTheReceivedBytesKept) {
    struct Case {
        const char* name;
        ObjectAnswer answer;
        // The job is paused by the time the flush fails.
        bool paused;
    };
    const Case cases[] = {
        {"the object is sound", ObjectAnswer::correct(), false},
        // The digest would fail too; the flush comes first and the file stays.
        {"the object is corrupted", ObjectAnswer::corrupted(), false},
        // The verification waits for the pause; the flush's failure must not.
        {"paused before the verification", ObjectAnswer::correct(), true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Contents differ, so each case's object has requests of its own.
        const std::string bytes = content + std::to_string(round);
        const PlanEntry item = h.plain("data/f" + std::to_string(round++) + ".bin", bytes);
        h.channel.answer_channel(item.sha256, {c.answer});
        fail_flushes();
        if (c.paused) {
            // Paused as the last byte arrives: the attempt reaches the
            // verification's pause point with the flush under way.
            h.progress->on_step = [this, &bytes,
                                   received = std::uint64_t{0}](const testing::RecordingProgress::Step& step) mutable {
                received += step.network;
                if (received == bytes.size()) h.set_paused(true);
            };
        }
        const auto credited_before = h.progress->downloaded();

        const auto result = run_bounded_in_time(item);
        h.progress->on_step = nullptr;
        h.set_paused(false);

        ASSERT_TRUE(result.has_value()) << "still running";
        ASSERT_FALSE(*result);
        EXPECT_EQ(result->error().code, Code::UPDATE_WRITE);
        EXPECT_EQ(h.channel_count(item), 1u);  // not retried
        EXPECT_FALSE(h.game.exists(item.path));
        EXPECT_EQ(h.game.read(partial_download_name(item)).size(), bytes.size());
        EXPECT_EQ(h.progress->downloaded() - credited_before, static_cast<std::int64_t>(bytes.size()));
    }
}

TEST_F(FlushFailure, AShortBodyIsStillFlushedBeforeItsAttemptFails) {
    const PlanEntry item = h.plain("data/a.bin", content);
    h.channel.answer_channel(item.sha256, {ObjectAnswer::truncated(40'000)});
    fail_flushes();

    const auto attempt = h.attempt(item);

    ASSERT_FALSE(attempt);
    // Without the flush failing this would be the short body's "UPDATE_NETWORK".
    EXPECT_EQ(attempt.error().code, Code::UPDATE_WRITE);
    EXPECT_EQ(h.game.read(partial_download_name(item)).size(), 40'000u);
}

// A file size limit makes the write that crosses it write only up to it,
// and the next one fail.
TEST(DiskFull, BytesWrittenBeforeAWriteFailsStillCount) {
    DownloadHarness h;
    const std::string bytes(100'000, 'c');
    const PlanEntry item = h.plain("data/a.bin", bytes);
    constexpr rlim_t kLimit = 50'000;  // not a multiple of any chunk size
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = before;
    capped.rlim_cur = kLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);

    const auto result = h.run(item);

    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, Code::UPDATE_WRITE);
    EXPECT_EQ(h.channel_count(item), 1u);
    EXPECT_EQ(h.game.read(partial_download_name(item)).size(), kLimit);
    EXPECT_EQ(h.progress->downloaded(), static_cast<std::int64_t>(kLimit));
}

}  // namespace
}  // namespace marlin::updater
