// Loading an edition's configuration file at start-up, and saving it.
#pragma once

#include <filesystem>

#include "core/models/error_record.hpp"
#include "core/models/game_config.hpp"
#include "core/platform/atomic_replace.hpp"
#include "core/platform/wall_time.hpp"

namespace marlin::settings {

struct LoadedConfig {
    game::Config config;
    // True when the file was damaged and has been set aside; the owner keeps
    // it for the life of the process.
    bool recovered = false;
};

// Reads the clock when a damaged file is set aside (tests pass a fixed one).
using SetAsideClock = platform::WallTime (*)() noexcept;

// One attempt, never writing the file:
// - no file (or a folder on its path missing): the defaults, not recovered;
// - a file that cannot be read for any other reason (a folder in its place,
//   no permission, a device): "GAME_CONFIG", nothing changed;
// - a valid file: its record, not recovered;
// - a damaged file: moved aside within its folder under a new name
//   ("launcher.json" -> "launcher.corrupt-N.json"; an existing copy is never
//   replaced, a later attempt's name is used instead), then the defaults,
//   recovered. When it cannot be moved: "GAME_CONFIG", the file left as it
//   was. The damaged copy is never read again nor deleted.
Result<LoadedConfig> load_config(const std::filesystem::path& path, SetAsideClock clock = &platform::wall_time_now);

// The body of a save on the blocking pool: takes its own copies of the path
// and the record, replaces the file atomically and drops both. Any failure
// is "GAME_CONFIG"; the file then keeps its previous content.
Result<void> save_config_blocking(std::filesystem::path path, game::Config config,
                                  const platform::ReplaceFaults* faults = nullptr);

// Runs save_config_blocking on the runtime's blocking pool with copies of
// both and waits for it; a job that ended without a result is "GAME_CONFIG"
// too. The caller's record is not touched.
Result<void> save_config(const std::filesystem::path& path, const game::Config& config);

}  // namespace marlin::settings
