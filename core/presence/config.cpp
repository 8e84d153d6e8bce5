/*
 * Reads the built-in JSON text into a Config, checks application ids and writes that same text
 * from the deployment settings, so builtin_config_text has to emit exactly the three keys that
 * deserialize accepts.
 */
#include "core/presence/config.hpp"

#include <charconv>

namespace marlin::presence {

Result<Config> Config::deserialize(std::string_view text) {
    auto config = json::read<Config>(text);
    if (!config) return models::fail(Code::SERVICE_UNAVAILABLE);
    return std::move(*config);
}

std::optional<std::uint64_t> parse_application_id(std::string_view text) noexcept {
    // The first digit must be 1 to 9, which rules out zero, a sign and leading zeros at once.
    if (text.empty() || text.front() < '1' || text.front() > '9') return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // Digits alone do not bound the value: 18446744073709551616, one above the largest 64-bit
    // number, passes the loop and is refused here as out of range.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return id;
}

std::string builtin_config_text(std::string_view application_id, std::string_view play_url) {
    std::string out;
    json::Writer(out)
        .begin_object()
        .field("applicationId", application_id)
        .field("largeImage", kLargeImage)
        .field("playUrl", play_url)
        .end_object();
    return out;
}

}  // namespace marlin::presence
