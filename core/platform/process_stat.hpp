// The texts the system describes processes with, and the creation time
// worked out of them. Pure parsing, so every odd case can be tested.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlin::platform {

// 100 ns intervals from 1601-01-01 to 1970-01-01 (UTC).
inline constexpr std::uint64_t kFiletimeUnixEpoch = 116'444'736'000'000'000ULL;

// The start time of a process (field 22: clock ticks after boot) from the
// one line of its "stat" file. The command name (field 2) is in
// parentheses and may itself hold spaces and ")", so the fields are counted
// from the last ")". None when the line does not have that shape.
std::optional<std::uint64_t> parse_start_ticks(std::string_view stat_line) noexcept;

// The boot time (the "btime" line: seconds since 1970) from the system-wide
// "stat" file; none when the line is missing or not a number.
std::optional<std::uint64_t> parse_boot_time(std::string_view system_stat) noexcept;

// The id of the current boot from the system's "boot_id" file: its one
// line without the line end; none when that is empty or holds anything but
// letters, digits and "-".
std::optional<std::string> parse_boot_id(std::string_view boot_id_file);

// The boot record: the boot's id and its boot time, "ID SECONDS\n".
std::string boot_record_text(std::string_view boot_id, std::uint64_t boot_unix_seconds);
// The boot time a record keeps for `boot_id`; none for a record of another
// boot or one not in that form.
std::optional<std::uint64_t> parse_boot_record(std::string_view record, std::string_view boot_id) noexcept;

// boot time + ticks as 100 ns intervals since 1601; none when
// `ticks_per_second` is not positive or the value does not fit 64 bits.
std::optional<std::uint64_t> start_filetime(std::uint64_t boot_unix_seconds, std::uint64_t start_ticks,
                                            long ticks_per_second) noexcept;

}  // namespace marlin::platform
