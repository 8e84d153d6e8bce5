// TestClient: the K740 edition, shown to the player as "Marlin Interlude":
// a configuration owner of its own, built from "game-k740.json" with the
// "system" layout, and the K740 updater. Nothing of this edition touches
// the K208 owner's lock or permit, except the K740 folder command, which
// holds the K208 launch permit (through its ensure_no_game_running) while
// it changes the K740 folder.
#pragma once

#include <filesystem>
#include <memory>

#include "core/game/game_manager.hpp"
#include "core/models/error_record.hpp"
#include "core/platform/process.hpp"
#include "core/runtime/monotonic_clock.hpp"
#include "core/updater/updater.hpp"

namespace marlin::test_client {

struct TestClient {
    // Loads the file at `path` ("game-k740.json") as GameManager::create
    // does (defaults when missing, set aside when damaged, "GAME_CONFIG"
    // otherwise) and gives the manager the "system" layout. Start-up joins
    // it with the K740 updater.
    static Result<game::GameManager> load_config(
        const std::filesystem::path& path,
        const platform::ProcessTable& processes = platform::system_process_table(),
        const runtime::MonotonicClock& clock = runtime::real_monotonic_clock());

    game::GameManager state;
    // Folder "updates-k740", authorised requests, the "system" layout.
    std::shared_ptr<updater::Updater> updater;
};

}  // namespace marlin::test_client
