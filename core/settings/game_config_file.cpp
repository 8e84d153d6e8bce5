/*
 * Loads and saves the configuration record, turning failures, thrown or returned, into
 * GAME_CONFIG. Loading reads, parses and, if parsing fails, sets the file aside, all on the
 * calling thread. Saving hands copies of its inputs to a blocking job and waits for it.
 */
#include "core/settings/game_config_file.hpp"

#include <utility>

#include "core/platform/file_read.hpp"
#include "core/platform/log.hpp"
#include "core/platform/set_aside.hpp"
#include "core/runtime/spawn.hpp"
#include "core/settings/config_file_write.hpp"
#include "core/settings/log_domain.hpp"

namespace marlin::settings {

Result<LoadedConfig> load_config(const std::filesystem::path& path, SetAsideClock clock) {
    try {
        auto content = platform::read_file(path, platform::kNoSizeLimit);
        if (!content) {
            // Only a missing file may give the defaults here. If other read errors did too, a
            // later save could replace a good file that was merely unreadable for a moment.
            if (content.error().kind == platform::ErrorKind::not_found) return LoadedConfig{};
            return models::fail(Code::GAME_CONFIG);
        }
        auto config = game::Config::deserialize(*content);
        if (config) return LoadedConfig{std::move(*config), false};

        // Moved, never copied and never deleted: the user keeps the damaged
        // content byte for byte, and an earlier copy is not replaced.
        if (!platform::set_aside_damaged_file(path, clock())) return models::fail(Code::GAME_CONFIG);
        return LoadedConfig{game::Config{}, true};
    } catch (...) {
        platform::log::caught(kLogDomain, "load_config");
        return models::fail(Code::GAME_CONFIG);
    }
}

Result<void> save_config_blocking(std::filesystem::path path, game::Config config,
                                  const platform::ReplaceFaults* faults) {
    Result<void> result;
    try {
        if (!write_config_file(path, config, faults)) result = models::fail(Code::GAME_CONFIG);
    } catch (...) {
        platform::log::caught(kLogDomain, "save_config_blocking");
        result = models::fail(Code::GAME_CONFIG);
    }
    return result;
}

Result<void> save_config(const std::filesystem::path& path, const game::Config& config) {
    try {
        // The copies are made inside the try, so running out of memory here becomes GAME_CONFIG as
        // well. The lambda is mutable so that the job can move them on.
        auto job = runtime::spawn_blocking(
            [path, config]() mutable { return save_config_blocking(std::move(path), std::move(config)); });
        auto outcome = job.join_result();
        // Two layers: outcome tells whether the job delivered a result, *outcome whether the save
        // itself worked.
        if (!outcome) return models::fail(Code::GAME_CONFIG);
        return *outcome;
    } catch (...) {
        platform::log::caught(kLogDomain, "save_config");
        return models::fail(Code::GAME_CONFIG);
    }
}

}  // namespace marlin::settings
