/*
 * Checks the hashing of game files: the digest, the timings recorded for it, the paths it refuses,
 * and how a pause or a cancelled job takes effect between reads. The gate handed to a hash joins a
 * pause flag, a cancel token and a fake clock, so a test can hold the hash, wait until it is seen
 * waiting on the clock, and then resume, advance or cancel. The gate's on_pass callback receives
 * the pass number, which lets a test act at an exact read. Timings add up over the hashes that
 * share them.
 */
#include "core/updater/hashing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <string>

#include "core/crypto/sha256.hpp"
#include "core/runtime/fake_clock.hpp"
#include "core/runtime/spawn.hpp"
#include "core/updater/staging_names.hpp"
#include "support/game_folder.hpp"

namespace marlin::updater {
namespace {

using namespace std::chrono_literals;
using test_support::GameFolder;

// Written out instead of computed, so a fault shared by the file hash and crypto::sha256_hex would
// still show.
constexpr std::string_view kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr std::string_view kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::string_view kMillionADigest = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

struct HashFixture : ::testing::Test {
    GameFolder game;
    runtime::Watch<bool> paused{false};
    runtime::CancelToken job;
    runtime::FakeMonotonicClock clock;
    SharedTimings timings;

    // Every gate made here watches the same flag, token and clock, so a pause or a cancel set on
    // the fixture reaches all of them.
    PauseGate gate() { return PauseGate(paused.subscribe(), job, clock); }

    // Throws because the fatal gtest checks can only be used in functions that return void.
    GameRoot root() {
        auto r = open_root(game.path());
        if (!r) throw std::runtime_error("open_root");
        return *r;
    }

    Result<std::string> hash(std::string_view path, PauseGate g) {
        return hash_file(*root(), path, std::move(g), timings);
    }
    Result<std::string> hash(std::string_view path) { return hash(path, gate()); }
};

TEST_F(HashFixture, KnownDigestsAndTheirTimings) {
    game.file("empty.bin");
    game.file("abc.txt", "abc");
    game.file("data/million", std::string(1'000'000, 'a'));
    game.file("exact", std::string(kHashReadSize, 'x'));

    const auto empty = hash("empty.bin");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, kEmptyDigest);
    auto t = timings.snapshot();
    EXPECT_EQ(t.hashedFiles, 1u);
    EXPECT_EQ(t.hashBytes, 0u);

    EXPECT_EQ(hash("abc.txt"), std::string(kAbcDigest));
    EXPECT_EQ(hash("data/million"), std::string(kMillionADigest));
    t = timings.snapshot();
    EXPECT_EQ(t.hashedFiles, 3u);
    // The three files add 0, 3 and 1'000'000 bytes.
    EXPECT_EQ(t.hashBytes, 1'000'003u);
    EXPECT_EQ(t.hashingMs, 0.0);  // the fake clock never moved

    // A file of exactly one buffer: one read with data, one that gives 0.
    std::uint64_t passes = 0;
    auto counting = gate();
    // Passes are numbered from 0, so n + 1 is how many have begun.
    counting.on_pass = [&](std::uint64_t n) { passes = n + 1; };
    EXPECT_EQ(hash("exact", std::move(counting)), crypto::sha256_hex(std::string(kHashReadSize, 'x')));
    EXPECT_EQ(passes, 2u);
}

TEST_F(HashFixture, PauseInTheMiddleStopsReadsAndKeepsTheDigest) {
    const std::string content = test_support::pattern_bytes(10 * kHashReadSize + 123);
    game.file("big.dat", content);

    // Atomic because the hashing thread writes it while the test thread reads it.
    std::atomic<std::uint64_t> passes{0};
    auto g = gate();
    g.on_pass = [&](std::uint64_t n) {
        passes = n + 1;
        // The callback comes before the read of the same number: at n == 3, reads 0 to 2 are done
        // and the pause must stop the fourth.
        if (n == 3) paused.send(true);  // three reads done
    };
    auto result = std::async(std::launch::async, [&, g]() mutable { return hash("big.dat", std::move(g)); });

    // The hash now waits on the clock instead of reading.
    clock.wait_for_waiters(1);
    EXPECT_EQ(passes.load(), 4u);
    EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);
    // After a poll interval it looks again, finds the pause still on and
    // waits once more without reading.
    clock.advance(kPausePollInterval);
    // Waiting for a waiter again shows that the hash went back to sleep, so the unchanged pass
    // count below is not just read too early.
    clock.wait_for_waiters(1);
    EXPECT_EQ(passes.load(), 4u);
    // Resuming wakes it at once.
    paused.send(false);
    const auto digest = result.get();
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, crypto::sha256_hex(content));
    EXPECT_EQ(passes.load(), 12u);  // 11 reads with data, one at the end
    const auto t = timings.snapshot();
    EXPECT_EQ(t.hashBytes, content.size());
    // The paused time counts as hashing time.
    EXPECT_EQ(t.hashingMs, 50.0);
}

TEST_F(HashFixture, CancellationEndsTheHash) {
    game.file("big.dat", test_support::pattern_bytes(6 * kHashReadSize));

    // Between two reads.
    auto g = gate();
    g.on_pass = [&](std::uint64_t n) {
        // Two of the six buffers have been read, so there is data left that the hash must not go
        // on to.
        if (n == 2) job.cancel();
    };
    const auto mid = hash("big.dat", std::move(g));
    ASSERT_FALSE(mid);
    EXPECT_EQ(mid.error(), ErrorRecord::from_code("UPDATE_READ"));
    // A hash that was stopped records nothing, not even the bytes it had already read.
    EXPECT_EQ(timings.snapshot(), models::UpdateTimings{});

    // Before the first read.
    EXPECT_FALSE(hash("big.dat"));
}

TEST_F(HashFixture, CancellationEndsAPausedHash) {
    game.file("big.dat", test_support::pattern_bytes(3 * kHashReadSize));
    paused.send(true);
    auto result = std::async(std::launch::async, [&] { return hash("big.dat"); });
    // The hash must already be waiting when the token is cancelled. The clock is not advanced in
    // this test, so the cancel itself has to end the wait.
    clock.wait_for_waiters(1);
    job.cancel();
    const auto r = result.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, Code::UPDATE_READ);
    EXPECT_EQ(timings.snapshot().hashedFiles, 0u);
}

TEST_F(HashFixture, AbortingTheBlockingTaskEndsItsHash) {
    game.file("big.dat", test_support::pattern_bytes(3 * kHashReadSize));
    paused.send(true);
    auto shared = std::make_shared<SharedTimings>();
    // Shared by the gate and the task, so aborting the task reaches the hash. As a child it leaves
    // the job's own token alone, which the hashes at the end of this test still need.
    const runtime::CancelToken task_token = job.child();
    auto handle = runtime::spawn_blocking([root = root(), g = PauseGate(paused.subscribe(), task_token, clock),
                                           shared] { return hash_file_blocking(root, "big.dat", g, shared); },
                                          task_token);
    clock.wait_for_waiters(1);
    handle.abort();
    const auto outcome = handle.join_result();
    // Two layers: the outer result says that the task's body ran to its end, the inner one is the
    // error the hash returned when it was stopped.
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error().code, Code::UPDATE_READ);
    EXPECT_EQ(shared->snapshot().hashedFiles, 0u);

    // The body works when nothing stops it.
    paused.send(false);
    EXPECT_EQ(hash_file_blocking(root(), "big.dat", gate(), shared),
              crypto::sha256_hex(test_support::pattern_bytes(3 * kHashReadSize)));
    // A null root is reported as a failure.
    EXPECT_FALSE(hash_file_blocking(nullptr, "big.dat", gate(), shared));
}

TEST_F(HashFixture, AClosedPauseChannelDoesNotHoldTheHashForever) {
    game.file("f", "abc");
    auto watch = std::make_unique<runtime::Watch<bool>>(true);
    PauseGate g(watch->subscribe(), job, clock);
    // The flag is still true when its sender goes away. Nobody could ever resume, so the gate has
    // to let the hash run on.
    watch.reset();
    EXPECT_EQ(hash_file(*root(), "f", std::move(g), timings), std::string(kAbcDigest));
}

TEST_F(HashFixture, RefusedFiles) {
    game.file("real/file.dat", "abc");
    game.link("link_to_file", game.at("real/file.dat"));
    game.link("link_to_folder", game.at("real"));
    game.file("system", "a file where a folder should be");
    game.folder("folder");
    const std::string staged = staging_path("object.part");
    const std::string single = staging_path("single.part");
    // A folder of that name deeper down is a game folder like any other.
    const std::string deep = "deep/" + staging_path("x");
    game.file(staged, "abc");
    // This second name is what gets the staging file refused. The entries single, game.dll and
    // deep show that being staged, or having two names, is not enough by itself.
    game.hard_link(staged, staging_path("second-name.part"));
    game.file("game.dll", "abc");
    game.hard_link("game.dll", "backup/game.dll");
    game.file(deep, "abc");
    game.hard_link(deep, "deep/y");
    game.file(single, "abc");
    // Opening a pipe for reading normally blocks until a writer appears, so a careless open would
    // hang here instead of failing.
    ASSERT_EQ(::mkfifo(game.at("pipe").c_str(), 0600), 0);

    // UPDATE_PATH stands for a path that may not be used: a link on it, a file where a folder is
    // needed, or a step out of the game folder. UPDATE_READ stands for something missing or not a
    // regular file.
    const struct {
        std::string path;
        std::string code;  // empty: hashed
    } cases[] = {
        {"real/file.dat", ""},
        {"link_to_file", "UPDATE_PATH"},
        {"link_to_folder/file.dat", "UPDATE_PATH"},
        {"system/l2.exe", "UPDATE_PATH"},
        {"missing.dat", "UPDATE_READ"},
        {"missing/dir/x", "UPDATE_READ"},
        {"folder", "UPDATE_READ"},
        {"pipe", "UPDATE_READ"},
        {"../outside", "UPDATE_PATH"},
        {staged, "UPDATE_PATH"},
        {single, ""},
        {"game.dll", ""},  // a game file may have a second name
        {deep, ""},
    };
    for (const auto& c : cases) {
        // Hashed cases add to the same timings, so a refused one is compared with the state just
        // before it and not with zero.
        const auto before = timings.snapshot();
        const auto r = hash(c.path);
        if (c.code.empty()) {
            EXPECT_EQ(r, std::string(kAbcDigest)) << c.path;
        } else {
            ASSERT_FALSE(r) << c.path;
            EXPECT_EQ(r.error(), ErrorRecord::from_code(c.code)) << c.path;
            EXPECT_EQ(timings.snapshot(), before) << c.path;
        }
    }
}

}  // namespace
}  // namespace marlin::updater
