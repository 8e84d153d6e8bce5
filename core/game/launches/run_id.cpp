/*
 * Builds unique launch keys in two steps: a counter picks a rising number from the clock, and a
 * formatter lays it out as an identifier.
 */
#include "core/game/launches/run_id.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace marlin::launches {

std::string format_run_id(std::uint64_t count) {
    std::array<char, 32> digits;
    digits.fill('0');
    std::array<char, 16> low{};
    // A 64-bit count has at most 16 hexadecimal digits, so the buffer always suffices and the
    // error code needs no check.
    const auto end = std::to_chars(low.data(), low.data() + low.size(), count, 16).ptr;
    const auto length = static_cast<std::size_t>(end - low.data());
    // Right-aligned over the zeros: a count of 255 ends the identifier in "0000000000ff".
    std::copy(low.data(), end, digits.end() - static_cast<std::ptrdiff_t>(length));

    const std::string_view all(digits.data(), digits.size());
    std::string id;
    id.reserve(36);
    id.append(all.substr(0, 8)).append("-");
    id.append(all.substr(8, 4)).append("-");
    id.append(all.substr(12, 4)).append("-");
    id.append(all.substr(16, 4)).append("-");
    id.append(all.substr(20, 12));
    return id;
}

std::uint64_t RunIdCounter::next(std::uint64_t clock_nanos) noexcept {
    std::uint64_t last = last_.load(std::memory_order_relaxed);
    std::uint64_t next = 0;
    do {
        // With last at 100, a clock of 90 gives 101 and a clock of 500 gives 500. A failed
        // exchange reloads last, so the maximum is taken again.
        next = std::max(last + 1, clock_nanos);
    } while (!last_.compare_exchange_weak(last, next, std::memory_order_relaxed));
    return next;
}

std::string RunIdCounter::next_id(const runtime::WallClock& clock) {
    const std::int64_t nanos = clock.unix_nanos();
    // A negative time cast directly would become a huge count and hold the counter there.
    return format_run_id(next(nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0));
}

std::string new_run_id(const runtime::WallClock& clock) {
    static RunIdCounter counter;
    return counter.next_id(clock);
}

}  // namespace marlin::launches
