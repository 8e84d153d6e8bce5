// The per-user folders the launcher keeps its files in. Every path here is
// resolved from the environment in this one place.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/platform/environment.hpp"
#include "core/platform/os_error.hpp"

namespace marlin::platform {

inline constexpr std::string_view kApplicationId = "com.l2marlin.launcher";

// The user's configuration base: $XDG_CONFIG_HOME when it is set to an
// absolute path, else $HOME/.config ($HOME must be an absolute path). A
// relative or empty XDG_CONFIG_HOME is ignored, as the base-directory rules
// require. Fails (kind other) when neither gives a path.
OsResult<std::filesystem::path> config_home(const EnvLookup& env = process_env());

// The launcher's configuration folder: config_home / "com.l2marlin.launcher".
OsResult<std::filesystem::path> config_dir(const EnvLookup& env = process_env());

// The folder of login autostart entries: config_home / "autostart".
OsResult<std::filesystem::path> autostart_dir(const EnvLookup& env = process_env());

// Where the launcher may keep a file that it is about to run: the user's
// own runtime folder ($XDG_RUNTIME_DIR, absolute), else the user's cache
// base ($XDG_CACHE_HOME when absolute, else $HOME/.cache). Never a folder
// that other users share. Fails (kind other) when none gives a path.
OsResult<std::filesystem::path> private_work_base(const EnvLookup& env = process_env());

// Every folder private_work_base could give, in its order: the runtime
// folder when it is set, then the cache base. Empty when none gives a path.
std::vector<std::filesystem::path> private_work_bases(const EnvLookup& env = process_env());

}  // namespace marlin::platform
