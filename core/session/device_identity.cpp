/*
 * Derives two strings that describe the machine: a cleaned display name and a salted hash of the
 * machine identity. An unusable name ends in a fixed fallback text, while an unusable identity
 * gives no hash at all. The shorter overloads feed the platform's values into the longer ones.
 */
#include "core/session/device_identity.hpp"

#include "core/crypto/sha256.hpp"
#include "core/platform/machine_id.hpp"
#include "core/text/utf8.hpp"

namespace marlin::session {

namespace {

// Covers C0, DEL and C1: U+0085 is dropped, U+00A0 is kept.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::optional<std::string> clean_name(std::string_view raw) {
    std::string out;
    std::size_t pos = 0;
    std::size_t kept = 0;
    // Only kept characters count towards the 80: "A", U+0007, "B" leaves "AB" with kept at 2.
    while (pos < raw.size() && kept < 80) {
        char32_t c = 0;
        if (!text::decode_utf8(raw, pos, c)) return std::nullopt;
        if (is_control(c)) continue;
        text::append_utf8(out, c);
        ++kept;
    }
    // Characters past the 80th are dropped, but the whole text must still be
    // valid for the name to be used at all.
    if (!text::is_valid_utf8(raw)) return std::nullopt;
    if (text::is_blank(out)) return std::nullopt;
    return out;
}

}  // namespace

std::string device_name(const platform::EnvLookup& env, const std::optional<std::string>& host) {
    if (auto name = env("COMPUTERNAME")) {
        if (auto cleaned = clean_name(*name)) return *cleaned;
        // A COMPUTERNAME that is set but unusable goes straight to the fallback; the host name is
        // not tried.
        return std::string(kFallbackDeviceName);
    }
    if (host) {
        if (auto cleaned = clean_name(*host)) return *cleaned;
    }
    return std::string(kFallbackDeviceName);
}

std::string device_name() { return device_name(platform::process_env(), platform::host_name()); }

std::optional<std::string> hardware_id_from(std::string_view salt, std::optional<std::string> machine_id) {
    if (!machine_id || !text::is_valid_utf8(*machine_id) || text::is_blank(*machine_id)) return std::nullopt;
    // Lower-casing makes the hash independent of letter case: "AB12" and "ab12" give the same
    // result.
    auto lowered = text::to_lower(*machine_id);
    if (!lowered) return std::nullopt;
    std::string input(salt);
    input += *lowered;
    return crypto::sha256_hex(std::string_view{input});
}

std::optional<std::string> hardware_id(std::string_view salt, std::span<const std::filesystem::path> paths) {
    return hardware_id_from(salt, platform::read_machine_id(paths));
}

std::optional<std::string> hardware_id(std::string_view salt) {
    return hardware_id_from(salt, platform::read_machine_id());
}

}  // namespace marlin::session
