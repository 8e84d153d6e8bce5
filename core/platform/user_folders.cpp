/*
 * Works out per-user base folders from environment variables read through the given lookup. Values
 * pass through absolute_from, so an unusable one counts as unset and the next choice is tried. The
 * paths are only composed; nothing here creates them or checks that they exist.
 */
#include "core/platform/user_folders.hpp"

#include <optional>
#include <string>
#include <utility>

namespace marlin::platform {

namespace {

std::optional<std::filesystem::path> absolute_from(const EnvLookup& env, std::string_view name) {
    std::optional<std::string> value = env(name);
    // An embedded NUL would cut the path short once it reaches a system call as a C string.
    if (!value || value->empty() || value->find('\0') != std::string::npos) return std::nullopt;
    std::filesystem::path path{*value};
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

}  // namespace

OsResult<std::filesystem::path> config_home(const EnvLookup& env) {
    if (auto xdg = absolute_from(env, "XDG_CONFIG_HOME")) return *xdg;
    if (auto home = absolute_from(env, "HOME")) return *home / ".config";
    return os_fail(ErrorKind::other, "no configuration folder: HOME is not an absolute path");
}

OsResult<std::filesystem::path> config_dir(const EnvLookup& env) {
    auto base = config_home(env);
    if (!base) return base;
    return *base / kApplicationId;
}

OsResult<std::filesystem::path> autostart_dir(const EnvLookup& env) {
    auto base = config_home(env);
    if (!base) return base;
    return *base / "autostart";
}

OsResult<std::filesystem::path> private_work_base(const EnvLookup& env) {
    auto bases = private_work_bases(env);
    if (bases.empty()) return os_fail(ErrorKind::other, "no private folder: HOME is not an absolute path");
    return std::move(bases.front());
}

std::vector<std::filesystem::path> private_work_bases(const EnvLookup& env) {
    std::vector<std::filesystem::path> bases;
    if (auto runtime = absolute_from(env, "XDG_RUNTIME_DIR")) bases.push_back(std::move(*runtime));
    // Added even when the runtime folder was found, so a caller has a second place to try; HOME
    // counts only without a usable XDG_CACHE_HOME.
    if (auto cache = absolute_from(env, "XDG_CACHE_HOME")) {
        bases.push_back(std::move(*cache));
    } else if (auto home = absolute_from(env, "HOME")) {
        bases.push_back(*home / ".cache");
    }
    return bases;
}

}  // namespace marlin::platform
