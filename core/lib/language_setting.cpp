/*
 * Relabels the menu and stores the language as one change, returning to the language read at the
 * start when a step fails.
 */
#include "core/lib/language_setting.hpp"

#include "core/lib/config_change.hpp"

namespace marlin::lib {

Result<models::Language> change_language(game::GameManager& game, TrayMenuItems& tray, models::Language language) {
    auto menu = tray.items.lock();
    const models::Language previous = game.language();
    if (!relabel(**menu, language)) {
        // As far as it goes: a second failure leaves what it leaves.
        (void)relabel(**menu, previous);
        return models::fail(Code::SERVICE_UNAVAILABLE);
    }
    // Declared outside the block so that the configuration lock is released before the labels are
    // put back.
    Result<void> saved;
    {
        auto config = game.config_lock.lock();
        saved = save_change(game, *config, config->language, language);
    }
    if (!saved) {
        (void)relabel(**menu, previous);
        return std::unexpected(saved.error());
    }
    return language;
}

}  // namespace marlin::lib
