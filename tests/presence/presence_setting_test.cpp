/*
 * Checks that changing the presence setting saves it in the launcher's configuration file and then
 * hands it to the running presence. A failed save must leave both as they were, and both steps
 * must happen under one hold of the configuration lock.
 */
#include "core/presence/presence_setting.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "presence_harness.hpp"
#include "support/eventually.hpp"
#include "support/temp_folder.hpp"

namespace marlin::presence {
namespace {

using test::Harness;
using test_support::eventually;
using test_support::read_all;
using test_support::TempFolder;

// The order of the members matters: the game manager is created from a path inside the folder, so
// the folder must exist first and is removed last.
struct Setting {
    TempFolder folder;
    game::GameManager game = *game::GameManager::create(folder / "launcher.json");
    Harness h;

    Setting() { h.start(false); }
    bool stored_in_file(bool flag) const {
        const std::string text = read_all(folder / "launcher.json");
        return text.find(flag ? R"("discordRichPresence":true)" : R"("discordRichPresence":false)") !=
               std::string::npos;
    }
};

TEST(PresenceSetting, SavedThenGivenToThePresence) {
    Setting s;
    EXPECT_EQ(store_presence_setting(s.game, *s.h.presence, true), true);
    EXPECT_TRUE(s.stored_in_file(true));
    EXPECT_TRUE(s.h.presence->control().enabled);
    EXPECT_EQ(store_presence_setting(s.game, *s.h.presence, false), false);
    EXPECT_TRUE(s.stored_in_file(false));
    EXPECT_FALSE(s.h.presence->control().enabled);
    EXPECT_FALSE(s.game.read_state());
}

TEST(PresenceSetting, AFailedSaveChangesNothing) {
    Setting s;
    // A file where the folder was: nothing can be written beside the
    // configuration (whatever this user's rights).
    std::filesystem::remove_all(s.folder.path());
    {
        std::ofstream(s.folder.path()) << "x";
    }
    const auto stored = store_presence_setting(s.game, *s.h.presence, false);
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error().code, Code::GAME_CONFIG);
    // The value offered was false, so true here shows that the refused change did not stay in the
    // manager's memory.
    EXPECT_TRUE(s.game.read_state());
    EXPECT_FALSE(s.h.presence->control().enabled);
    std::filesystem::remove(s.folder.path());
    std::filesystem::create_directory(s.folder.path());
}

TEST(PresenceSetting, ThePresenceHasTheFlagBeforeTheNextHolderOfTheLock) {
    Setting s;
    auto held = s.game.config_lock.lock();
    std::thread change([&] { EXPECT_TRUE(store_presence_setting(s.game, *s.h.presence, true).has_value()); });
    // Waiting for the first thread to queue before the second starts fixes their order at the
    // lock. Without it the reader could get in first and rightly see the old flag.
    ASSERT_TRUE(eventually([&] { return s.game.config_lock.waiting() == 1; }));
    bool seen = false;
    std::thread next([&] {
        const auto config = s.game.config_lock.lock();
        // If the flag were handed over after the lock was released, this read could come before
        // it. The plain bool needs no lock of its own because it is read after the join.
        seen = s.h.presence->control().enabled;
    });
    ASSERT_TRUE(eventually([&] { return s.game.config_lock.waiting() == 2; }));
    held.unlock();
    change.join();
    next.join();
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace marlin::presence
