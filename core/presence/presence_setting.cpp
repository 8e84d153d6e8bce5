/*
 * Changes the flag in memory first, because save_config is given the configuration object itself,
 * and undoes that when the save fails.
 */
#include "core/presence/presence_setting.hpp"

namespace marlin::presence {

Result<bool> store_presence_setting(game::GameManager& game, Presence& presence, bool enabled) {
    auto config = game.config_lock.lock();
    const bool previous = config->discordRichPresence;
    config->discordRichPresence = enabled;
    Result<void> saved = models::fail(Code::GAME_CONFIG);
    // An exception counts as a failed save, so the rollback below still runs instead of the error
    // leaving with the unsaved flag in place.
    try {
        saved = game.save_config(*config);
    } catch (...) {
        saved = models::fail(Code::GAME_CONFIG);
    }
    if (!saved) {
        config->discordRichPresence = previous;
        return std::unexpected(saved.error());
    }
    presence.set_enabled(enabled);
    return enabled;
}

}  // namespace marlin::presence
