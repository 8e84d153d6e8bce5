// Waiting in tests for something another thread does, without sleeping and
// without a time limit tight enough to matter: the bound only turns a hang
// into a failure.
#pragma once

#include <chrono>
#include <thread>

#include "time_factor.hpp"

namespace marlin::test_support {

template <class Condition>
bool eventually(Condition&& condition) {
    const auto give_up = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(60));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace marlin::test_support
