// The launcher's and the K740 edition's settings commands: what they store,
// what they answer, and that a refused or failed change leaves the files
// byte for byte as they were.
#include <gtest/gtest.h>

#include "core/presence/presence.hpp"
#include "core/test_client/test_client.hpp"
#include "lib/command_fixture.hpp"
#include "support/fake_session_api.hpp"

namespace marlin {
namespace {

using test_support::code_of;
using test_support::FailingSaves;
using test_support::refused;
using test_support::resolved;

class SettingsCommands : public test_support::CommandTest {
protected:
    void SetUp() override {
        game::Config launcher;
        // The presence starts switched on, so that switching it off is a visible change in the
        // file and in the service.
        launcher.discordRichPresence = true;
        store(k208File, launcher);
        store(k740File, game::Config{});
        start(server);
        // Taken after the start, so that whatever the start itself writes belongs to the state the
        // tests compare with.
        before208 = bytes(k208File);
        before740 = bytes(k740File);
    }

    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& item : harness.tray.menu->items) out.push_back(item.label);
        return out;
    }
    // Asks the launcher through a command instead of reading the file, so it shows the language
    // the running launcher holds. Anything but a string gives "?", which fails a comparison
    // readably where a null dereference would crash.
    std::string stored_language() {
        auto info = harness.call("launcher_info");
        auto value = json::parse_value(info.answer->body);
        const auto* language = value ? value->find("language") : nullptr;
        return language && language->is_string() ? std::string(*language->get_string()) : "?";
    }
    test_client::TestClient& k740() { return *harness.shell.services.get<test_client::TestClient>(); }

    test::FakeSessionApi server;
    std::optional<std::string> before208, before740;
};

// Both lists are in menu order: show, play_last, quit.
const std::vector<std::string> kSpanish{"Abrir launcher", "Jugar con la última cuenta", "Cerrar launcher"};
const std::vector<std::string> kEnglish{"Open launcher", "Play with last account", "Quit launcher"};

TEST_F(SettingsCommands, ALanguageRelabelsTheTrayThenIsStored) {
    // The answer is JSON, so the quotes belong to the expected text.
    EXPECT_EQ(harness.call("set_language", R"({"language":"en"})").answer, resolved(R"("en")"));
    EXPECT_EQ(labels(), kEnglish);
    EXPECT_NE(bytes(k208File)->find(R"("language":"en")"), std::string::npos);
    EXPECT_EQ(stored_language(), "en");
    // The language already stored is written again, with the same labels.
    EXPECT_EQ(harness.call("set_language", R"({"language":{"en":null}})").answer, resolved(R"("en")"));
    EXPECT_EQ(labels(), kEnglish);
}

// The keyring item is named when it is saved, in the language of that
// moment (a refresh after the change saves it again).
TEST_F(SettingsCommands, TheRememberedSessionIsLabelledInTheLanguageAtSaveTime) {
    // The label is a callable, evaluated anew at each call; that is why the second call below
    // gives another text without a restart.
    ASSERT_TRUE(harness.credential_label);
    EXPECT_EQ(harness.credential_label(), "L2 Marlin Launcher: sesión guardada");
    ASSERT_EQ(harness.call("set_language", R"({"language":"en"})").answer, resolved(R"("en")"));
    EXPECT_EQ(harness.credential_label(), "L2 Marlin Launcher: saved session");
}

TEST_F(SettingsCommands, ALabelThatCannotBeSetChangesNothingStoredAndIsNoFailedSave) {
    struct Case {
        const char* refusing;
        // The ids in the order in which a new label was tried, first for the change and then for
        // the way back. When play_last refuses, show is changed and play_last fails; then show is
        // restored and play_last fails again, which makes four entries, and quit is never reached.
        std::vector<std::string> asked;
    };
    // The labels go back in menu order, stopping at the first that fails.
    const Case cases[] = {
        {"show", {"show", "show"}},
        {"play_last", {"show", "play_last", "show", "play_last"}},
        {"quit", {"show", "play_last", "quit", "show", "play_last", "quit"}},
    };
    for (const auto& c : cases) {
        auto& menu = *harness.tray.menu;
        menu.refusing = {c.refusing};
        // The log grows with each attempt, so it is emptied to hold this case's attempts alone.
        menu.asked.clear();
        const auto call = harness.call("set_language", R"({"language":"en"})");
        // GAME_CONFIG is the code of a failed save; a refused label must be told apart from it.
        EXPECT_EQ(code_of(call), "SERVICE_UNAVAILABLE") << c.refusing;
        EXPECT_EQ(menu.asked, c.asked) << c.refusing;
        // In the later cases some labels were already English when the refusal came, so this
        // proves they were put back.
        EXPECT_EQ(labels(), kSpanish) << c.refusing;
        EXPECT_EQ(bytes(k208File), before208) << c.refusing;
        menu.refusing.clear();
        EXPECT_EQ(stored_language(), "es") << c.refusing;
    }
}

TEST_F(SettingsCommands, AFailedSaveOfTheLanguagePutsTheLabelsBack) {
    {
        // Saves fail only while this object lives. The labels are changed before the save, so its
        // failure has to undo them.
        FailingSaves failing;
        EXPECT_EQ(code_of(harness.call("set_language", R"({"language":"en"})")), "GAME_CONFIG");
    }
    EXPECT_EQ(labels(), kSpanish);
    EXPECT_EQ(bytes(k208File), before208);
    EXPECT_EQ(stored_language(), "es");
}

TEST_F(SettingsCommands, ThePresenceIsToldOnlyAfterASuccessfulSave) {
    // The failing save is tried first: if the service were told before the save, it would already
    // be disabled at the check after the block.
    auto presence = harness.shell.services.get<presence::Presence>();
    {
        FailingSaves failing;
        EXPECT_EQ(code_of(harness.call("set_discord_presence", R"({"enabled":false})")), "GAME_CONFIG");
    }
    EXPECT_TRUE(presence->control().enabled);
    EXPECT_EQ(bytes(k208File), before208);

    EXPECT_EQ(harness.call("set_discord_presence", R"({"enabled":false})").answer, resolved("false"));
    EXPECT_FALSE(presence->control().enabled);
    EXPECT_NE(bytes(k208File)->find(R"("discordRichPresence":false)"), std::string::npos);
}

TEST_F(SettingsCommands, RefusedArgumentsChangeNoFileAndNoLabel) {
    // Each pair breaks the arguments in its own way: an unknown language, an absent key, and a
    // string, null or number where another type is needed.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"set_language", R"({"language":"fr"})"},        {"set_language", "{}"},
        {"set_discord_presence", R"({"enabled":"no"})"}, {"set_close_on_play", R"({"close":null})"},
        {"set_low_spec_textures", R"({"low":1})"},       {"remember_account", R"({"gameAccountId":7})"},
    };
    for (const auto& [command, args] : cases) {
        EXPECT_TRUE(refused(harness.call(command, args))) << command << " " << args;
    }
    // Not even an attempt to set a label was made, so the language was refused before the tray was
    // touched.
    EXPECT_TRUE(harness.tray.menu->asked.empty());
    EXPECT_EQ(bytes(k208File), before208);
    EXPECT_EQ(bytes(k740File), before740);
    EXPECT_EQ(requests(), 0u);
}

TEST_F(SettingsCommands, ClientFlagsAreStoredOnlyWhileTheEditionIsIdle) {
    // One flag is sent, but the answer carries the edition's complete settings.
    const auto call = harness.call("set_close_on_play", R"({"close":true})");
    EXPECT_EQ(call.answer,
              resolved(R"({"gameFolder":null,"closeOnPlay":true,"lowSpecTextures":false,"lastAccountId":null})"));
    EXPECT_NE(bytes(k740File)->find(R"("closeOnPlay":true)"), std::string::npos);
    // The first change was stored, so the refusals below are measured against this content and no
    // longer against before740.
    const auto stored = bytes(k740File);

    auto& edition = k740().manager;
    {
        auto launch = edition.launch_permit.try_acquire();
        EXPECT_EQ(code_of(harness.call("set_low_spec_textures", R"({"low":true})")), "GAME_LAUNCH_BUSY");
    }
    {
        // The test holds the lock until the call returns, so a command that waited for it would
        // never finish; it has to try once and answer busy.
        auto config = edition.config_lock.try_lock();
        EXPECT_EQ(code_of(harness.call("set_close_on_play", R"({"close":false})")), "GAME_LAUNCH_BUSY");
        // The permit taken before the lock was tried is given back.
        EXPECT_TRUE(edition.launch_permit.is_available());
    }
    {
        FailingSaves failing;
        EXPECT_EQ(code_of(harness.call("set_close_on_play", R"({"close":false})")), "GAME_CONFIG");
    }
    EXPECT_EQ(bytes(k740File), stored);
    // The value in memory must match the file after the failed save: still true, from the first
    // call.
    EXPECT_TRUE(edition.settings().closeOnPlay);
    EXPECT_FALSE(edition.settings().lowSpecTextures);
    EXPECT_EQ(bytes(k208File), before208);

    // closeOnPlay is still true here: setting one flag keeps the other as stored.
    EXPECT_EQ(harness.call("set_low_spec_textures", R"({"low":true})").answer,
              resolved(R"({"gameFolder":null,"closeOnPlay":true,"lowSpecTextures":true,"lastAccountId":null})"));
}

TEST_F(SettingsCommands, TheRememberedAccountMustHaveTheShapeOfAnIdentifier) {
    // The accepted shape is 36 characters in groups of 8-4-4-4-12 hexadecimal digits. In turn
    // these have 35 characters, 37, a hyphen one place too late, the letter g, nothing at all, and
    // a last character outside ASCII that makes 36 characters but 37 bytes.
    for (std::string_view id : {"0a1b2c3d-0000-4000-8000-00000000abc", "0a1b2c3d-0000-4000-8000-00000000abcde",
                                "0a1b2c3d0-000-4000-8000-00000000abcd", "0a1b2c3g-0000-4000-8000-00000000abcd", "",
                                "0a1b2c3d-0000-4000-8000-00000000abc\xc3\xa9"}) {
        const auto call = harness.call("remember_account", R"({"gameAccountId":")" + std::string(id) + R"("})");
        EXPECT_EQ(code_of(call), "VALIDATION") << id;
    }
    EXPECT_EQ(bytes(k208File), before208);

    auto game = harness.shell.services.get<game::GameManager>();
    {
        // Here too the command must not wait for a lock that is held for the whole call.
        auto config = game->config_lock.try_lock();
        EXPECT_EQ(
            code_of(harness.call("remember_account", R"({"gameAccountId":"0A1B2C3D-0000-4000-8000-00000000ABCD"})")),
            "GAME_LAUNCH_BUSY");
    }
    {
        // Only the lock counts, not the launch permit.
        auto launch = game->launch_permit.try_acquire();
        EXPECT_EQ(
            harness.call("remember_account", R"({"gameAccountId":"0A1B2C3D-0000-4000-8000-00000000ABCD"})").answer,
            resolved("null"));
    }
    // Upper-case digits are valid and are kept as sent, not turned into lower case.
    EXPECT_EQ(game->settings().lastAccountId, "0A1B2C3D-0000-4000-8000-00000000ABCD");
    const auto stored = bytes(k208File);
    {
        // The id tried here differs from the stored one only in case, and the exact comparisons
        // below would still notice if it had replaced the old one.
        FailingSaves failing;
        EXPECT_EQ(
            code_of(harness.call("remember_account", R"({"gameAccountId":"0a1b2c3d-0000-4000-8000-00000000abcd"})")),
            "GAME_CONFIG");
    }
    EXPECT_EQ(bytes(k208File), stored);
    EXPECT_EQ(game->settings().lastAccountId, "0A1B2C3D-0000-4000-8000-00000000ABCD");
}

}  // namespace
}  // namespace marlin
