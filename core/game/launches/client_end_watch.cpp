/*
 * Looks at the stored client list and compares what still runs with what the previous look found,
 * answering with one of the ClientsSeen values. The registry is consulted first, then the
 * configuration lock is tried, and only then are processes checked. A skipped pass leaves running_
 * and known_ as they were, so an end that falls into it is reported by a later pass.
 */
#include "core/game/launches/client_end_watch.hpp"

#include <algorithm>

#include "core/game/launches/process_checks.hpp"

namespace marlin::launches {

ClientsSeen ClientEndWatch::pass(runtime::AsyncMutex<game::Config>& config_lock, const LaunchRegistry& registry,
                                 const platform::ProcessTable& processes) {
    const models::LaunchStatus launches = registry.snapshot();
    const bool pending = std::ranges::any_of(launches.attempts, [](const auto& a) { return a.pending; });
    // On the very first pass the stored revision is empty and unequal to any number, so that pass
    // is skipped too. If it sees revision 7, the next pass goes on only if it finds 7 again.
    const bool moved = registry_revision_ != launches.revision;
    registry_revision_ = launches.revision;
    if (pending || moved) return ClientsSeen::skipped;

    auto config = config_lock.try_lock();
    if (!config) return ClientsSeen::skipped;
    const std::vector<models::Instance>& instances = (*config)->instances;

    bool running = false;
    bool recorded_since = false;
    std::vector<Identity> entries;
    entries.reserve(instances.size());
    for (const models::Instance& instance : instances) {
        const Identity identity{instance.pid, instance.createdAt};
        entries.push_back(identity);
        // A pid that the system hands out again comes with another createdAt, so it counts as a
        // new entry.
        if (std::ranges::find(known_, identity) == known_.end()) recorded_since = true;
        // As the prune of a launch counts them: a client under rights the
        // launcher does not have may well be running.
        if (!running) running = process_alive(instance.createdAt, instance.pid, AccessDenied::alive, processes);
    }
    config.reset();

    // The second half catches a client that came and went between two looks: running_ is false,
    // but its entry is not in known_, so the answer is ended. On the first look known_ is empty
    // and every entry seems new, which looked_ cancels.
    const bool was_running = running_ || (looked_ && recorded_since);
    looked_ = true;
    running_ = running;
    known_ = std::move(entries);
    if (running) return ClientsSeen::running;
    return was_running ? ClientsSeen::ended : ClientsSeen::none;
}

}  // namespace marlin::launches
