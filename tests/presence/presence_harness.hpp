// A presence service wired to a fake Discord and a fake clock, with a log
// of the worker's states and of the fake time at which it entered each.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/own_process.hpp"
#include "core/presence/config.hpp"
#include "core/presence/presence.hpp"
#include "core/runtime/fake_clock.hpp"
#include "support/fake_discord.hpp"
#include "support/time_factor.hpp"

namespace marlin::presence::test {

using namespace std::chrono_literals;

inline const std::string kConfigText = builtin_config_text("1180000000000000001", "https://l2marlin.example/");

// Counts connection attempts (each tries socket 0 first).
class CountingConnector final : public platform::LocalConnector {
public:
    platform::OsResult<std::unique_ptr<platform::LocalStream>> connect(const std::filesystem::path& path) override {
        if (path.filename() == "discord-ipc-0") ++attempts;
        return platform::system_local_connector()->connect(path);
    }
    std::atomic<int> attempts{0};
};

class Harness {
public:
    struct Entered {
        WorkerState state;
        runtime::MonotonicClock::time_point at;
    };

    void start(bool enabled, std::string config_text = kConfigText) {
        WorkerSettings settings;
        settings.config_text = std::move(config_text);
        settings.endpoint = IpcEndpoint{connector, discord.env(), 4242, platform::current_user_id()};
        settings.clock = &clock;
        settings.observer = [this](WorkerState state) {
            std::unique_lock lock(mutex_);
            entered_.push_back({state, clock.now()});
            changed_.notify_all();
            changed_.wait(lock, [&] { return blocked_ != state; });
        };
        presence = std::make_unique<Presence>(enabled, std::move(settings));
    }

    // Waits until the worker has entered `state` for the `count`-th time;
    // for states that wait on the clock, also until it waits there.
    void wait_for(WorkerState state, int count = 1) {
        {
            std::unique_lock lock(mutex_);
            // The bound only turns a hang into a failure.
            ASSERT_TRUE(
                changed_.wait_for(lock, test_support::scaled(30s), [&] { return count_locked(state) >= count; }))
                << "worker state " << static_cast<int>(state) << " not entered " << count << " times";
        }
        if (state == WorkerState::waiting_to_retry || state == WorkerState::connecting) clock.wait_for_waiters(1);
    }

    // The worker stops on entering `state` until release().
    void hold_at(WorkerState state) {
        std::lock_guard lock(mutex_);
        blocked_ = state;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            blocked_.reset();
        }
        changed_.notify_all();
    }

    int count(WorkerState state) const {
        std::lock_guard lock(mutex_);
        return count_locked(state);
    }

    // Fake seconds after the start at which the worker entered `state`.
    std::vector<long> times(WorkerState state) const {
        std::lock_guard lock(mutex_);
        std::vector<long> out;
        for (const Entered& e : entered_) {
            if (e.state == state) out.push_back(std::chrono::duration_cast<std::chrono::seconds>(e.at - t0).count());
        }
        return out;
    }

    // Waits until the fake Discord has received `count` commands after the
    // handshakes.
    std::vector<test_support::FakeDiscord::Frame> commands(std::size_t count) {
        EXPECT_TRUE(discord.wait_until([&] { return discord.commands().size() >= count; }));
        return discord.commands();
    }

    test_support::FakeDiscord discord;
    runtime::FakeMonotonicClock clock;
    const runtime::MonotonicClock::time_point t0 = clock.now();
    std::shared_ptr<CountingConnector> connector = std::make_shared<CountingConnector>();

private:
    int count_locked(WorkerState state) const {
        int n = 0;
        for (const Entered& e : entered_) n += e.state == state ? 1 : 0;
        return n;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entered> entered_;
    std::optional<WorkerState> blocked_;

public:
    // Last, so that it is gone before what it uses.
    std::unique_ptr<Presence> presence;
};

inline bool shows(const test_support::FakeDiscord::Frame& frame, std::string_view text) {
    return frame.body.find(text) != std::string::npos;
}

}  // namespace marlin::presence::test
