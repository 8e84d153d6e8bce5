// A timer that only keeps the due work, for a test to run by hand when its
// fake clock has reached the deadline.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "core/runtime/timer.hpp"

namespace marlin::test_support {

class HandTimer final : public runtime::Timer {
public:
    struct Due {
        runtime::MonotonicClock::time_point deadline;
        std::function<void()> work;
    };

    void at(runtime::MonotonicClock::time_point deadline, std::function<void()> work) override {
        due.push_back({deadline, std::move(work)});
    }

    // Runs and forgets every piece that was due; the work may add more.
    void run_all() {
        auto now_due = std::move(due);
        due.clear();
        for (auto& piece : now_due) piece.work();
    }

    std::vector<Due> due;
};

}  // namespace marlin::test_support
