// When the earliest client that is ready for presence started, for the
// presence feed's elapsed-time display.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/models/game_config.hpp"
#include "core/models/game_instance.hpp"
#include "core/platform/process.hpp"
#include "core/runtime/async_mutex.hpp"

namespace marlin::launches {

struct PresenceStart {
    enum class Kind : std::uint8_t {
        busy,     // the configuration lock was taken: skip this tick
        none,     // no presence-ready client runs
        started,  // `unix_seconds` holds the earliest start
    };
    Kind kind = Kind::none;
    std::uint64_t unix_seconds = 0;

    static PresenceStart busy() noexcept { return {Kind::busy, 0}; }
    static PresenceStart none() noexcept { return {Kind::none, 0}; }
    static PresenceStart at(std::uint64_t seconds) noexcept { return {Kind::started, seconds}; }

    friend bool operator==(const PresenceStart&, const PresenceStart&) = default;
};

// A creation time (100 ns intervals since 1601) in whole seconds since
// 1970, in unsigned 64-bit arithmetic.
std::uint64_t filetime_to_unix_seconds(std::uint64_t created_at) noexcept;

// The smallest start, in Unix seconds, of the entries that are presence-
// ready and alive (a refused access counting as not alive); none when no
// entry qualifies. The list is only read.
std::optional<std::uint64_t> earliest_presence_start(
    std::span<const models::Instance> instances,
    const platform::ProcessTable& processes = platform::system_process_table());

// The same over the edition's stored list. Never waits: while someone else
// holds `config_lock` the answer is busy.
PresenceStart earliest_presence_start(runtime::AsyncMutex<game::Config>& config_lock,
                                      const platform::ProcessTable& processes = platform::system_process_table());

}  // namespace marlin::launches
