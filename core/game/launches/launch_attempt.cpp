/*
 * Takes a slot from the registry, runs the flow on the calling thread and leaves the settle, the
 * last phase and the answer to a timer.
 */
#include "core/game/launches/launch_attempt.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace marlin::launches {

void run_attempt(LaunchRegistry& registry, const std::string& key, PlayProgress& progress, const LaunchFlow& flow,
                 const LaunchServices& services, LaunchAnswer answer, const runtime::CancelToken& cancel) {
    // Read before the flow, so its running time counts towards the delay: a flow of 0.5 s leaves
    // about 1.5 s to wait, one of 3 s is already past the deadline.
    const auto begun = services.clock->now();
    auto slot = registry.begin(key, begun);
    if (!slot) {
        answer(std::unexpected(slot.error()));
        return;
    }
    progress.emit_play_progress(kPhasePreparing);

    Result<LaunchOutcome> result = flow();
    // Returning destroys the armed slot, whose destructor releases the record. `cancel` is not
    // looked at again once the timer is set.
    if (cancel.is_cancelled()) return;

    // Shared only because the timer's work must be copyable; one owner.
    struct Settle {
        LaunchSlot slot;
        Result<LaunchOutcome> result;
        LaunchAnswer answer;
    };
    auto pending = std::make_shared<Settle>(Settle{std::move(*slot), std::move(result), std::move(answer)});
    services.timer->at(runtime::deadline_after(begun, kSettleDelay), [pending, &progress] {
        // The order matters: the registry is settled before the caller hears of it, and the result
        // is moved away only after settle has read its error.
        settle(pending->slot, pending->result);
        progress.emit_play_progress(kPhaseSettled);
        auto answer = std::move(pending->answer);
        answer(std::move(pending->result));
    });
}

}  // namespace marlin::launches
