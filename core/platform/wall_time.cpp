/*
 * Reads the system clock as seconds and nanoseconds, and writes such a reading as one decimal
 * number.
 */
#include "core/platform/wall_time.hpp"

#include <chrono>

namespace marlin::platform {

namespace {
__extension__ using Uint128 = unsigned __int128;
}

WallTime wall_time_now() noexcept {
    using namespace std::chrono;
    const auto since = system_clock::now().time_since_epoch();
    auto secs = duration_cast<seconds>(since);
    auto rest = duration_cast<nanoseconds>(since - secs);
    // The casts round toward zero: 0.25 s before 1970 gives 0 s and -250,000,000 ns, which becomes
    // -1 s and 750,000,000 ns.
    if (rest.count() < 0) {
        secs -= seconds{1};
        rest += seconds{1};
    }
    return WallTime{static_cast<std::int64_t>(secs.count()), static_cast<std::uint32_t>(rest.count())};
}

std::string nanos_since_epoch_text(WallTime time) {
    if (time.seconds < 0) return "0";
    Uint128 value = static_cast<Uint128>(time.seconds) * 1'000'000'000u + time.nanoseconds;
    char digits[40];
    std::size_t n = 0;
    // Digits come out last first; testing after the step lets zero still give "0".
    do {
        digits[n++] = static_cast<char>('0' + static_cast<unsigned>(value % 10));
        value /= 10;
    } while (value != 0);
    std::string out;
    out.reserve(n);
    while (n > 0) out.push_back(digits[--n]);
    return out;
}

}  // namespace marlin::platform
