/*
 * Turns file-system times into the 100 ns values that a stamp holds; a stamp needs both a modified
 * and a creation time, so one unusable time means no stamp.
 */
#include "core/platform/file_stamp.hpp"

#include <limits>

namespace marlin::platform {

std::optional<std::uint64_t> unix_nanoseconds(FileTime time) noexcept {
    if (time.seconds < 0 || time.nanoseconds >= 1'000'000'000u) return std::nullopt;
    constexpr std::uint64_t kPerSecond = 1'000'000'000u;
    const auto seconds = static_cast<std::uint64_t>(time.seconds);
    // Integer division drops the last two digits: 123456789 becomes 123456700.
    const std::uint64_t fraction = std::uint64_t{time.nanoseconds / 100u} * 100u;
    // Tested by division beforehand, because the unsigned product would wrap silently.
    if (seconds > (std::numeric_limits<std::uint64_t>::max() - fraction) / kPerSecond) return std::nullopt;
    return seconds * kPerSecond + fraction;
}

std::optional<std::uint64_t> creation_nanoseconds(const EntryStat& stat) noexcept {
    // A birth time that is present but unusable gives none, without falling back to the change
    // time.
    if (stat.born) return unix_nanoseconds(*stat.born);
    if (stat.kind == EntryKind::regular) return unix_nanoseconds(stat.changed);
    return std::nullopt;
}

std::optional<FileStamp> file_stamp(const EntryStat& stat) noexcept {
    const auto modified = unix_nanoseconds(stat.modified);
    if (!modified) return std::nullopt;
    const auto created = creation_nanoseconds(stat);
    if (!created) return std::nullopt;
    return FileStamp{stat.size, *modified, *created};
}

}  // namespace marlin::platform
