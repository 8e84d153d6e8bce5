/*
 * Turns stat results into records of size and file times that can be compared with ==.
 * collect_client_paths looks up each required file in list order and passes the result through
 * client_file_state, which converts the times with to_file_time. A time that cannot be converted
 * becomes none in its record, whereas a failed look-up discards the whole snapshot.
 */
#include "core/game/client_paths.hpp"
#include "core/game/log_domain.hpp"
#include "core/platform/log.hpp"

#include <limits>

namespace marlin::game {

std::optional<std::uint64_t> to_file_time(platform::FileTime time) noexcept {
    // Seconds from 1601-01-01 to 1970-01-01.
    constexpr std::int64_t kEpochOffset = 11'644'473'600;
    constexpr std::uint64_t kTicksPerSecond = 10'000'000;
    if (time.nanoseconds >= 1'000'000'000u) return std::nullopt;
    if (time.seconds < -kEpochOffset) return std::nullopt;
    // Tested before the addition below, because signed overflow there would be undefined.
    if (time.seconds > std::numeric_limits<std::int64_t>::max() - kEpochOffset) return std::nullopt;
    const auto seconds = static_cast<std::uint64_t>(time.seconds + kEpochOffset);
    const std::uint64_t fraction = time.nanoseconds / 100u;
    // The limit is divided instead of multiplying first, since an unsigned product would wrap
    // unnoticed.
    if (seconds > (std::numeric_limits<std::uint64_t>::max() - fraction) / kTicksPerSecond) return std::nullopt;
    // For 1970-01-01 plus 250 ns, seconds is 11644473600 and fraction is 2, giving
    // 116444736000000002.
    return seconds * kTicksPerSecond + fraction;
}

ClientFileState client_file_state(const platform::EntryStat& stat) noexcept {
    ClientFileState state;
    state.size = stat.size;
    state.last_write = to_file_time(stat.modified);
    if (stat.born) {
        state.created = to_file_time(*stat.born);
    } else if (stat.kind == platform::EntryKind::regular) {
        state.created = to_file_time(stat.changed);
    }
    return state;
}

Result<std::vector<ClientFileState>> collect_client_paths(const launches::ClientFiles& files) {
    try {
        std::vector<ClientFileState> snapshot;
        snapshot.reserve(files.required_files.size());
        for (const std::string_view path : files.required_files) {
            const auto full = files.game_folder / path;
            const auto stat = platform::stat_path(full.native(), platform::LastLink::follow);
            if (!stat) return models::fail(Code::GAME_FOLDER_INVALID);
            snapshot.push_back(client_file_state(*stat));
        }
        return snapshot;
    } catch (...) {
        platform::log::caught(kLogDomain, "collect_client_paths");
        return models::fail(Code::GAME_FOLDER_INVALID);
    }
}

}  // namespace marlin::game
