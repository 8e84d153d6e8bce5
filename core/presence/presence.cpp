/*
 * Publishes the wanted presence through control_watch and manages the worker's life. The setters
 * change the watched value in place and report whether they did; run_worker holds a receiver of
 * it. shutdown() publishes the stop, takes the worker handle and waits, and parks an overdue
 * handle in aborted_worker_, where the destructor collects it.
 */
#include "core/presence/presence.hpp"

#include <utility>

#include "core/runtime/spawn.hpp"

namespace marlin::presence {

// clock_ is bound before `settings` moves into the worker's closure; after that move `settings`
// must not be read here.
Presence::Presence(bool enabled, WorkerSettings settings)
    : control_watch(PresenceControl{PresenceState{}, enabled, false}), clock_(*settings.clock) {
    auto receiver = control_watch.subscribe();
    worker_slot = runtime::spawn(
        [receiver = std::move(receiver), settings = std::move(settings)](const runtime::CancelToken& abort) mutable {
            run_worker(std::move(receiver), std::move(settings), abort);
        });
}

Presence::~Presence() {
    shutdown();
    runtime::JoinHandle<void> aborted;
    {
        std::lock_guard lock(worker_mutex_);
        aborted = std::move(aborted_worker_);
    }
    aborted.wait();
}

bool Presence::set_enabled(bool enabled) {
    return control_watch.send_if_modified([enabled](PresenceControl& control) {
        if (control.enabled == enabled) return false;
        control.enabled = enabled;
        return true;
    });
}

bool Presence::set_state(const PresenceState& state) {
    return control_watch.send_if_modified([&state](PresenceControl& control) {
        if (control.stopped || control.state == state) return false;
        control.state = state;
        return true;
    });
}

void Presence::send_stop() {
    control_watch.send_if_modified([](PresenceControl& control) {
        control.stopped = true;
        return true;
    });
}

void Presence::shutdown() {
    send_stop();
    std::optional<runtime::JoinHandle<void>> worker;
    {
        std::lock_guard lock(worker_mutex_);
        // Emptying the slot under the lock gives the handle to a single caller; the wait then runs
        // unlocked, so another caller finds no worker and returns without waiting.
        worker = std::exchange(worker_slot, std::nullopt);
    }
    if (!worker) return;
    if (worker->wait_for(kShutdownLimit, clock_) == runtime::WaitStatus::ready) return;
    worker->abort();
    std::lock_guard lock(worker_mutex_);
    aborted_worker_ = std::move(*worker);
}

}  // namespace marlin::presence
