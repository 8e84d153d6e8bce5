/*
 * Answers process lookups from a map that the test fills in. The public setters all go through
 * set(), which overwrites the entry for an id, and one mutex guards the map and the count of
 * looks.
 */
#include "support/fake_process_table.hpp"

namespace marlin::test_support {

using platform::ProcessInfo;
using platform::ProcessState;

ProcessInfo FakeProcessTable::inspect(std::uint32_t pid) const {
    std::lock_guard lock(mutex_);
    // Counted before the lookup, so a look at an unknown id counts as well.
    ++inspections_;
    const auto found = processes_.find(pid);
    if (found == processes_.end()) return {ProcessState::ended};
    return found->second;
}

void FakeProcessTable::set_running(std::uint32_t pid, std::uint64_t created_at) {
    set(pid, {ProcessState::running, created_at});
}
void FakeProcessTable::set_access_denied(std::uint32_t pid) { set(pid, {ProcessState::access_denied}); }
void FakeProcessTable::set_unknown(std::uint32_t pid) { set(pid, {ProcessState::unknown}); }
void FakeProcessTable::set_ended(std::uint32_t pid) { set(pid, {ProcessState::ended}); }

int FakeProcessTable::inspections() const {
    std::lock_guard lock(mutex_);
    return inspections_;
}

void FakeProcessTable::set(std::uint32_t pid, ProcessInfo info) {
    std::lock_guard lock(mutex_);
    // Replaces the whole record, so no creation time from an earlier set_running stays behind.
    processes_[pid] = info;
}

}  // namespace marlin::test_support
