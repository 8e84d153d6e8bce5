/*
 * Drives the updater's due check from ticks of the updater's own clock, which also measures the
 * minimum gap.
 */
#include "core/self_update/periodic_check.hpp"

#include "core/runtime/interval.hpp"

namespace marlin::self_update {

void periodic_check_loop(SelfUpdater& updater, const runtime::CancelToken& stop) {
    runtime::Interval interval(updater.clock(), updater.settings().check_period);
    while (interval.tick(stop)) updater.check_if_due();
}

}  // namespace marlin::self_update
