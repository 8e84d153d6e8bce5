// Tells when the last running client of an edition has ended, so that what
// the player is shown ("client running", "close the game first") follows
// the end of the game without waiting for the next update or launch.
//
// The watch looks at the edition's stored list of started clients once per
// pass, never waiting for anything and never changing the list. Its view of
// a launch is settled only once the launch registry has stood still for a
// whole pass: a launch's answer (which marks a client as started on the
// page) leaves right after the attempt settles, so an end seen earlier
// could reach the page before the answer it is about.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/game/launches/launch_registry.hpp"
#include "core/models/game_config.hpp"
#include "core/platform/process.hpp"
#include "core/runtime/async_mutex.hpp"

namespace marlin::launches {

enum class ClientsSeen : std::uint8_t {
    // A launch is pending or the registry has just changed, or the
    // configuration lock was taken: nothing was looked at.
    skipped,
    // At least one recorded client still runs (a client the launcher may
    // not examine counts as running).
    running,
    // None runs, and none has ended since the last pass.
    none,
    // None runs any more: the last running client ended since the last
    // pass, or one recorded since then is already gone.
    ended,
};

class ClientEndWatch {
public:
    // One pass over the edition's list. The first pass that looks at the
    // list only learns what is there: entries it finds already ended are
    // not news.
    ClientsSeen pass(runtime::AsyncMutex<game::Config>& config_lock, const LaunchRegistry& registry,
                     const platform::ProcessTable& processes);

private:
    using Identity = std::pair<std::uint32_t, std::uint64_t>;

    std::optional<std::uint64_t> registry_revision_;
    bool looked_ = false;
    bool running_ = false;
    // The entries (pid, createdAt) of the last pass that looked.
    std::vector<Identity> known_;
};

}  // namespace marlin::launches
