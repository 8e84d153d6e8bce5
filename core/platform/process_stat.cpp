/*
 * Turns the texts of the system's process and boot files into a creation time. Start ticks come
 * from a process's stat line and boot seconds from the system-wide one; start_filetime joins the
 * two. The boot id keys a one-line record that boot_record_text writes and parse_boot_record reads
 * back for the same boot. The parsers share no state, and input that does not fit gives nullopt
 * rather than a partial value.
 */
#include "core/platform/process_stat.hpp"

#include <charconv>
#include <cstddef>

namespace marlin::platform {
namespace {

// A whole decimal number: digits only, no sign, fits 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) noexcept {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit without an error, so "12x" is caught only by
    // comparing the end pointer.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// On false, acc may hold a wrapped result, so the caller must drop it.
bool checked_mul_add(std::uint64_t& acc, std::uint64_t factor, std::uint64_t add) noexcept {
    return !__builtin_mul_overflow(acc, factor, &acc) && !__builtin_add_overflow(acc, add, &acc);
}

}  // namespace

std::optional<std::uint64_t> parse_start_ticks(std::string_view stat_line) noexcept {
    const std::size_t close = stat_line.rfind(')');
    // Without any "(" find gives npos, which is larger than close, so the one comparison refuses
    // that case too.
    if (close == std::string_view::npos || stat_line.find('(') > close) return std::nullopt;
    std::string_view rest = stat_line.substr(close + 1);
    // After the name come field 3 (the state) onwards, one space before each.
    constexpr int kWanted = 22;
    for (int field = 3;; ++field) {
        if (rest.empty() || rest.front() != ' ') return std::nullopt;
        rest.remove_prefix(1);
        const std::size_t end = rest.find_first_of(" \n");
        const std::string_view value = rest.substr(0, end);
        if (field == kWanted) return parse_number(value);
        if (end == std::string_view::npos) return std::nullopt;
        // Leaves the separator in front for the check at the top of the next round; a line end
        // there stops the count.
        rest.remove_prefix(end);
    }
}

std::optional<std::uint64_t> parse_boot_time(std::string_view system_stat) noexcept {
    constexpr std::string_view kLabel = "btime ";
    while (!system_stat.empty()) {
        const std::size_t end = system_stat.find('\n');
        const std::string_view line = system_stat.substr(0, end);
        if (line.starts_with(kLabel)) return parse_number(line.substr(kLabel.size()));
        if (end == std::string_view::npos) break;
        system_stat.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<std::string> parse_boot_id(std::string_view boot_id_file) {
    if (boot_id_file.ends_with('\n')) boot_id_file.remove_suffix(1);
    constexpr std::size_t kLongest = 64;
    if (boot_id_file.empty() || boot_id_file.size() > kLongest) return std::nullopt;
    for (const char c : boot_id_file) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!allowed) return std::nullopt;
    }
    return std::string(boot_id_file);
}

std::string boot_record_text(std::string_view boot_id, std::uint64_t boot_unix_seconds) {
    std::string text(boot_id);
    text.push_back(' ');
    text.append(std::to_string(boot_unix_seconds));
    text.push_back('\n');
    return text;
}

std::optional<std::uint64_t> parse_boot_record(std::string_view record, std::string_view boot_id) noexcept {
    // A record cut off in its digits would still read as a smaller number; the line end shows that
    // it is whole.
    if (boot_id.empty() || !record.ends_with('\n')) return std::nullopt;
    record.remove_suffix(1);
    // The space must follow the id directly: for the id "ab", a record "abc 5" shares the prefix
    // but has "c" there.
    if (!record.starts_with(boot_id) || record.size() <= boot_id.size() || record[boot_id.size()] != ' ') {
        return std::nullopt;
    }
    return parse_number(record.substr(boot_id.size() + 1));
}

std::optional<std::uint64_t> start_filetime(std::uint64_t boot_unix_seconds, std::uint64_t start_ticks,
                                            long ticks_per_second) noexcept {
    if (ticks_per_second <= 0) return std::nullopt;
    constexpr std::uint64_t kPerSecond = 10'000'000;
    const auto tps = static_cast<std::uint64_t>(ticks_per_second);
    // Whole seconds and the remaining ticks apart, so that a tick rate that
    // does not divide 10^7 loses nothing and nothing overflows on the way.
    std::uint64_t remainder = start_ticks % tps;
    // At 100 ticks a second, 12345 ticks are 123 whole seconds and 45 ticks over, which become 45
    // * 10^7 / 100 = 4,500,000 intervals.
    if (__builtin_mul_overflow(remainder, kPerSecond, &remainder)) return std::nullopt;
    remainder /= tps;
    std::uint64_t value = boot_unix_seconds;
    if (__builtin_add_overflow(value, start_ticks / tps, &value)) return std::nullopt;
    if (!checked_mul_add(value, kPerSecond, remainder)) return std::nullopt;
    if (__builtin_add_overflow(value, kFiletimeUnixEpoch, &value)) return std::nullopt;
    return value;
}

}  // namespace marlin::platform
