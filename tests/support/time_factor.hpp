// How much longer than on an idle machine the tests' own bounds are: a
// loaded machine or a sanitizer build runs the same code several times
// slower. MARLIN_TEST_TIME_FACTOR (a whole number, at least 1; the build's
// test presets set it) scales every bound that only turns a hang into a
// failure, never a limit a test is about: those are injected short ones.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>

namespace marlin::test_support {

inline int time_factor() {
    static const int kFactor = [] {
        const char* text = std::getenv("MARLIN_TEST_TIME_FACTOR");
        if (text == nullptr) return 1;
        try {
            const int value = std::stoi(text);
            return value < 1 ? 1 : value;
        } catch (const std::exception&) {
            return 1;
        }
    }();
    return kFactor;
}

template <class Rep, class Period>
std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> bound) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(bound) * time_factor();
}

}  // namespace marlin::test_support
