// The folder commands of both editions through the dispatcher, with the
// scripted folder dialog: what may be chosen, what is looked at again after
// the dialog, and that nothing but a stored choice touches the files.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/game/folder_dialog.hpp"
#include "core/platform/own_process.hpp"
#include "core/platform/process.hpp"
#include "core/test_client/test_client.hpp"
#include "core/updater/updater.hpp"
#include "lib/command_fixture.hpp"
#include "support/fake_session_api.hpp"

namespace marlin {
namespace {

namespace fs = std::filesystem;
using test_support::code_of;
using test_support::resolved;

// K208 has its folder; K740 has none yet; the player is signed in.
class FolderCommands : public test_support::CommandTest {
protected:
    // Both configuration files are stored before the start so that the services load them. The
    // sign-in comes last, and a failure there ends the test before its body runs, since without a
    // session the K740 command answers SESSION_EXPIRED whatever folder is chosen.
    void SetUp() override {
        game::Config launcher;
        // canonical() throws on a path that does not exist; folder() has created the directory by
        // the time it is called.
        launcher.settings.gameFolder = fs::canonical(folder("k208"));
        store(k208File, launcher);
        store(k740File, game::Config{});
        start(server);
        ASSERT_EQ(sign_in().answer, resolved(R"({"twoFactorRequired":false})"));
    }

    // Creates the directory on every call, and an existing one is no error. A path that must stay
    // absent is therefore built from harness.folder directly, as the "missing" case below does.
    fs::path folder(std::string_view rel) const {
        fs::create_directories(harness.folder / rel);
        return harness.folder / rel;
    }
    // The accessors dereference the registry's answer unchecked, so they may be used only once
    // SetUp has started the shell.
    test_client::TestClient& k740() { return *harness.shell.services.get<test_client::TestClient>(); }
    game::GameManager& k208() { return *harness.shell.services.get<game::GameManager>(); }
    updater::Updater& k208_updater() { return *harness.shell.services.get<updater::Updater>(); }

    // Builds the whole expected answer, so a change to another setting would fail the comparison
    // too. The folder must exist for canonical(), and its path is put in without JSON escaping, so
    // it may hold no quote or backslash.
    static std::string settings_json(const fs::path& folder) {
        return R"({"gameFolder":")" + fs::canonical(folder).string() +
               R"(","closeOnPlay":false,"lowSpecTextures":false,"lastAccountId":null})";
    }

    // A member, so that a test can end the session from the server's side with forget_tokens().
    test::FakeSessionApi server;
};

TEST_F(FolderCommands, TheSecondEditionsFolderMustStandApartFromTheFirst) {
    const fs::path first = harness.folder / "k208";
    // Two parent_path() steps climb from holder/system_en/l2.exe to holder. This folder lies
    // beside k208, yet with that file in it the expected answer is the overlap code.
    const fs::path holder = harness.folder.write("holder/system_en/l2.exe", "x").parent_path().parent_path();
    const fs::path file = harness.folder.write("a-file", "x");
    // The link points to a plain empty folder, so what is refused is the link itself and not its
    // target.
    fs::create_directory_symlink(folder("target"), harness.folder / "link");
    struct Case {
        fs::path chosen;
        const char* code;
    };
    // With k208 stored for the first edition, the overlap cases are that same folder, one inside
    // it, the one around it and the holder. The last three cases are no real directory at all: a
    // file, a link and an absent path.
    const Case cases[] = {
        {first, "CLIENT_FOLDER_OVERLAP"},
        {folder("k208/inner"), "CLIENT_FOLDER_OVERLAP"},
        {harness.folder.path(), "CLIENT_FOLDER_OVERLAP"},
        {holder, "CLIENT_FOLDER_OVERLAP"},
        {file, "GAME_FOLDER_UNSAFE"},
        {harness.folder / "link", "GAME_FOLDER_UNSAFE"},
        {harness.folder / "missing", "GAME_FOLDER_UNSAFE"},
    };
    const auto before = bytes(k740File);
    for (const auto& c : cases) {
        harness.picker.choose(c.chosen);
        EXPECT_EQ(code_of(harness.call("choose_test_client_folder")), c.code) << c.chosen;
        EXPECT_EQ(bytes(k740File), before) << c.chosen;
        // A refusal must give the K208 launch permit back; a leaked one would turn the next case's
        // answer into LAUNCHER_UPDATE_BUSY.
        EXPECT_TRUE(k208().launch_permit.is_available()) << c.chosen;
    }
    // A cancelled dialog is no error: the command resolves with null and writes nothing.
    harness.picker.cancel();
    EXPECT_EQ(harness.call("choose_test_client_folder").answer, resolved("null"));
    EXPECT_EQ(bytes(k740File), before);

    // An ordinary empty folder beside k208 is accepted right after the refusals and the cancel, so
    // none of them left anything behind that blocks a good choice.
    harness.picker.choose(folder("k740"));
    EXPECT_EQ(harness.call("choose_test_client_folder").answer, resolved(settings_json(harness.folder / "k740")));
    EXPECT_EQ(k740().manager.settings().gameFolder, fs::canonical(harness.folder / "k740"));
    EXPECT_NE(bytes(k740File), before);
    for (const auto& title : harness.picker.titles()) EXPECT_EQ(title, "Carpeta de Marlin Interlude");
    // Until a folder is stored the dialog opens in the home folder, then in the stored one; its title and
    // buttons follow the launcher's language of the moment.
    EXPECT_EQ(harness.picker.requests().front().start, std::nullopt);
    ASSERT_EQ(harness.call("set_language", R"({"language":"en"})").answer, resolved(R"("en")"));
    harness.picker.cancel();
    EXPECT_EQ(harness.call("choose_test_client_folder").answer, resolved("null"));
    EXPECT_EQ(harness.picker.requests().back().start, fs::canonical(harness.folder / "k740"));
    EXPECT_EQ(harness.picker.titles().back(), "Marlin Interlude folder");
    EXPECT_EQ(harness.picker.requests().back().cancel_label, "Cancel");

    // Once the first edition's folder is gone, no pair can be checked.
    fs::remove_all(first);
    // This is as ordinary a folder as the one accepted above; only the K208 folder, still named in
    // the configuration but removed from the disk, makes the choice fail.
    harness.picker.choose(folder("k740-again"));
    EXPECT_EQ(code_of(harness.call("choose_test_client_folder")), "GAME_FOLDER_UNSAFE");
}

TEST_F(FolderCommands, BusyEditionsAndAnEndedSessionAreLookedAtBeforeAndAfterTheDialog) {
    // A valid folder, so that each error below comes from a permit or the session and not from the
    // path.
    harness.picker.choose(folder("k740"));
    const auto before = bytes(k740File);
    {
        // The guard holds the permit until the end of its block, so the next block starts with
        // this updater idle. Either edition's job is enough to refuse the command.
        auto job = k740().updater->job_permit.try_acquire();
        EXPECT_EQ(code_of(harness.call("choose_test_client_folder")), "UPDATE_BUSY");
    }
    {
        auto job = k208_updater().job_permit.try_acquire();
        EXPECT_EQ(code_of(harness.call("choose_test_client_folder")), "UPDATE_BUSY");
    }
    // No title was recorded, which shows that both refusals came before the dialog was opened.
    EXPECT_TRUE(harness.picker.titles().empty());
    {
        // A K208 launch, unlike a job, is noticed only after the dialog: one title is recorded and
        // the command still fails.
        auto launch = k208().launch_permit.try_acquire();
        EXPECT_EQ(code_of(harness.call("choose_test_client_folder")), "LAUNCHER_UPDATE_BUSY");
        EXPECT_EQ(harness.picker.titles().size(), 1u);
    }
    {
        // A job of the other edition that starts while the dialog is open.
        std::optional<runtime::PermitGuard> job;
        // The guard is kept in a variable outside the callback. A local one would free the permit
        // when the callback returned, before the command looks at the job again.
        harness.picker.while_open([&] { job = k208_updater().job_permit.try_acquire(); });
        EXPECT_EQ(code_of(harness.call("choose_test_client_folder")), "UPDATE_BUSY");
        EXPECT_TRUE(k208().launch_permit.is_available());
    }
    // The tokens vanish while the dialog is open, so the session check before it still passes and
    // only the one after it can fail.
    harness.picker.while_open([&] { server.forget_tokens(); });
    EXPECT_EQ(code_of(harness.call("choose_test_client_folder")), "SESSION_EXPIRED");
    EXPECT_EQ(bytes(k740File), before);
    // Signed out, the dialog is not even shown.
    harness.picker.while_open({});
    // Three dialogs have been shown by now (launch, late job, lost session), so the count is
    // compared with itself and not with zero.
    const std::size_t shown = harness.picker.titles().size();
    EXPECT_EQ(code_of(harness.call("choose_test_client_folder")), "SESSION_EXPIRED");
    EXPECT_EQ(harness.picker.titles().size(), shown);
}

TEST_F(FolderCommands, TheFirstEditionsFolderWaitsForNoClientOfTheSecond) {
    const auto before = bytes(k208File);
    // With nothing chosen yet, the scripted dialog counts as cancelled.
    EXPECT_EQ(harness.call("choose_game_folder").answer, resolved("null"));
    EXPECT_EQ(bytes(k208File), before);

    // A client of the other edition starts while the dialog is open.
    harness.picker.choose(folder("new208"));
    // The running client is entered under this test process's own pid and creation time, so that
    // it is found alive; an invented pid could be taken for a process that has ended.
    harness.picker.while_open([&] {
        models::Instance running;
        running.gameAccountId = "k740-run";
        running.pid = platform::current_process_id();
        running.createdAt = platform::system_process_table().creation_time(running.pid).value_or(0);
        // The lock is held by a temporary and released at the end of this statement, so the
        // command can take it once the dialog closes.
        k740().manager.config_lock.lock()->instances.push_back(running);
    });
    EXPECT_EQ(code_of(harness.call("choose_game_folder")), "LAUNCHER_UPDATE_GAME_RUNNING");
    // The refused command must not keep the other edition from launching.
    EXPECT_TRUE(k740().manager.launch_permit.is_available());
    EXPECT_EQ(bytes(k208File), before);

    // The callback goes first, or the next dialog would add the running client again after the
    // list is cleared.
    harness.picker.while_open({});
    k740().manager.config_lock.lock()->instances.clear();
    {
        // The same permit that gives LAUNCHER_UPDATE_BUSY in the K740 command gives
        // GAME_LAUNCH_BUSY here, where the launch is the edition's own.
        auto launch = k208().launch_permit.try_acquire();
        EXPECT_EQ(code_of(harness.call("choose_game_folder")), "GAME_LAUNCH_BUSY");
    }
    EXPECT_EQ(bytes(k208File), before);
    // Read just before the successful change: storing a new folder must also publish a newer
    // updater status. Only growth is required, not a step of exactly one.
    const auto revision = k208_updater().status.status_snapshot().revision;
    EXPECT_EQ(harness.call("choose_game_folder").answer, resolved(settings_json(harness.folder / "new208")));
    EXPECT_GT(k208_updater().status.status_snapshot().revision, revision);

    ASSERT_EQ(harness.call("set_language", R"({"language":"en"})").answer, resolved(R"("en")"));
    harness.picker.cancel();
    EXPECT_EQ(harness.call("choose_game_folder").answer, resolved("null"));
    EXPECT_EQ(harness.picker.titles().back(), game::game_folder_title(models::Language::en));
    EXPECT_EQ(harness.picker.titles().front(), game::game_folder_title(models::Language::es));
    // Each dialog opens in the folder stored when it was asked for, its buttons in the language of the moment.
    const auto requests = harness.picker.requests();
    EXPECT_EQ(requests.front().cancel_label, "Cancelar");
    EXPECT_EQ(requests.back().cancel_label, "Cancel");
    EXPECT_EQ(requests.back().accept_label, "Select");
    EXPECT_EQ(requests.back().start, fs::canonical(harness.folder / "new208"));
}

TEST_F(FolderCommands, ADialogWithoutAResultIsAnUnsafeFolder) {
    const auto before208 = bytes(k208File);
    const auto before740 = bytes(k740File);
    // A broken dialog gives no result at all, which is kept apart from a cancel: a cancel resolves
    // with null, this is an error.
    harness.picker.break_dialog();
    EXPECT_EQ(code_of(harness.call("choose_game_folder")), "GAME_FOLDER_UNSAFE");
    EXPECT_EQ(code_of(harness.call("choose_test_client_folder")), "GAME_FOLDER_UNSAFE");
    // A shell without any picker must end in the same error and not in a null dereference.
    harness.shell.picker = nullptr;
    EXPECT_EQ(code_of(harness.call("choose_game_folder")), "GAME_FOLDER_UNSAFE");
    EXPECT_EQ(bytes(k208File), before208);
    EXPECT_EQ(bytes(k740File), before740);
}

}  // namespace
}  // namespace marlin
