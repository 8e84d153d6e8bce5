// The device name sent at sign-in and the salted hardware identity sent with
// play-ticket requests. Both are computed afresh at every call.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/platform/environment.hpp"

namespace marlin::session {

inline constexpr std::string_view kFallbackDeviceName = "Mi equipo Windows";

// The computer's name: COMPUTERNAME when set, else the host name; control
// characters dropped, at most 80 characters kept. Never fails.
std::string device_name(const platform::EnvLookup& env, const std::optional<std::string>& host);
std::string device_name();

// SHA-256 (lower-case hex) of `salt` followed by the lower-cased machine
// identity; none when the identity cannot be read or is blank.
std::optional<std::string> hardware_id_from(std::string_view salt, std::optional<std::string> machine_id);
std::optional<std::string> hardware_id(std::string_view salt, std::span<const std::filesystem::path> machine_id_paths);
std::optional<std::string> hardware_id(std::string_view salt);

}  // namespace marlin::session
