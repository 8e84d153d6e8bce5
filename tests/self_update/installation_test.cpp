/*
 * Exercises the hand-over of a downloaded launcher update to its installer: which file is started,
 * from which folder, and what state is left after success, failure or refusal. The fixture keeps
 * two game managers and two fake job runners, and passes them with the updater to
 * install_launcher_update. A test calls make_managers() before it installs, because both managers
 * are dereferenced, and lets a check make a package ready. Results are read back from the recorded
 * starts and exit codes, the published phases and the folders on disk.
 */
#include "core/self_update/install_launcher_update.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "core/models/game_config.hpp"
#include "core/settings/config_file_write.hpp"
#include "core/test_client/test_client.hpp"
#include "self_update_harness.hpp"
#include "support/eventually.hpp"
#include "support/fake_job_runner.hpp"
#include "support/fake_process_table.hpp"
#include "support/file_mode.hpp"

namespace marlin::self_update {
namespace {

namespace fs = std::filesystem;

class Installation : public SelfUpdateHarness {
protected:
    // A test that stops early may leave the job thread running, and destroying a joinable
    // std::thread ends the whole test program. finish_job() joins it first and does nothing when
    // no job runs.
    ~Installation() override { finish_job(); }

    // Both editions' managers, with the running clients they remember.
    void make_managers(std::vector<models::Instance> k208 = {}, std::vector<models::Instance> k740 = {}) {
        // Managers from an earlier call go before their files are rewritten. Called without
        // arguments, this writes two empty instance lists, which is how the refusal test forgets
        // the client of the previous case.
        game.reset();
        test.reset();
        fs::create_directories(folder / "config");
        game::Config config;
        config.instances = std::move(k208);
        // ASSERT_ macros return from the enclosing function, so this helper has to return void.
        ASSERT_TRUE(settings::write_config_file(folder / "config" / "launcher.json", config).has_value());
        config.instances = std::move(k740);
        ASSERT_TRUE(settings::write_config_file(folder / "config" / "game-k740.json", config).has_value());
        auto made = game::GameManager::create(folder / "config" / "launcher.json", processes);
        ASSERT_TRUE(made.has_value());
        game.emplace(std::move(*made));
        auto made_test = test_client::TestClient::load_config(folder / "config" / "game-k740.json", processes);
        ASSERT_TRUE(made_test.has_value());
        test.emplace(std::move(*made_test));
    }

    // Lets a real check fetch the package instead of setting one directly. Tests that compare
    // phases count the payloads after this call, to leave out what the check published.
    void make_ready(const std::string& bytes) {
        server.publish("0.2.0", bytes);
        const auto status = updater().check();
        ASSERT_TRUE(status.has_value() && status->phase == SelfUpdatePhase::ready);
    }

    Result<void> install() { return install_launcher_update(*game, *test, client, test_updater, updater()); }

    // Looks at the shared updater(), so a test that builds its own updater has to spell out the
    // same three permits.
    bool permits_free() {
        return game->launch_permit.is_available() && test->launch_permit.is_available() &&
               updater().busy_permit.is_available();
    }

    // The folders the hand-off left under the runtime folder.
    std::vector<fs::path> handoff_folders() const {
        // A missing folder gives an empty list, because directory_iterator would throw on it.
        // Entries of any kind are listed, so an empty result means that nothing at all lies there.
        std::vector<fs::path> out;
        if (!fs::exists(folder / "runtime")) return out;
        for (const auto& entry : fs::directory_iterator(folder / "runtime")) out.push_back(entry.path());
        return out;
    }

    // client_instance(41) gets createdAt 77, the same pair that the refusal test passes to
    // processes.set_running(41, 77).
    static models::Instance client_instance(std::uint32_t pid) {
        models::Instance instance;
        instance.gameAccountId = "acc-" + std::to_string(pid);
        instance.pid = pid;
        instance.createdAt = 77;
        return instance;
    }

    // An updater whose installer really starts (still recorded, and the
    // exit still a stand-in).
    std::unique_ptr<SelfUpdater> with_real_starter() {
        // Replaced before make_updater() so that the new updater can pick it up; starter->starts()
        // then reads this recorder. The caller owns the returned updater.
        starter = std::make_shared<test_support::RecordingProcessStarter>(platform::system_process_starter());
        return make_updater();
    }

    // Keeps an update job running until finish_job().
    void run_job(test_support::FakeJobRunner& runner) {
        // hold() comes before the thread, so the job cannot end early, and the wait makes sure
        // that it runs before the test tries to install. job_runner is set last and tells
        // finish_job() that there is a thread to join.
        runner.hold();
        job_thread = std::thread([&runner] { (void)runner.start_job("/game", updater::JobOptions{}); });
        runner.wait_until_running();
        job_runner = &runner;
    }
    void finish_job() {
        if (job_runner == nullptr) return;
        // release() must come before join(): the held job would otherwise keep the thread from
        // ending.
        job_runner->release();
        job_thread.join();
        job_runner = nullptr;
    }

    // Members are destroyed in reverse order, so the process table outlives the managers created
    // with it.
    test_support::FakeProcessTable processes;
    // Keeps a permit taken by a refusal case; emptying the optional destroys the guard, which
    // gives the permit back.
    std::optional<runtime::PermitGuard> held;
    test_support::FakeJobRunner* job_runner = nullptr;
    std::thread job_thread;
    test_support::FakeJobRunner client;
    test_support::FakeJobRunner test_updater;
    std::optional<game::GameManager> game;
    std::optional<game::GameManager> test;
};

TEST_F(Installation, TheVerifiedBytesAreStartedFromAPrivateFolderAndTheProcessEnds) {
    make_managers();
    const std::string bytes = installer_bytes();
    make_ready(bytes);
    // Counted after the check, so the slice below holds just what the installation published.
    const std::size_t before = payloads().size();

    ASSERT_TRUE(install().has_value());

    const auto starts = starter->starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].arguments, (std::vector<std::string>{"/P", "/UPDATE"}));
    EXPECT_EQ(starts[0].content, bytes);
    EXPECT_EQ(starts[0].program.filename(), "L2MarlinLauncher-0.2.0-x64-setup.exe");
    const fs::path private_folder = starts[0].program.parent_path();
    EXPECT_EQ(private_folder.parent_path(), folder / "runtime");
    EXPECT_TRUE(private_folder.filename().string().starts_with("l2marlin-update-"));
    // Mode 0700 gives the owner full access and other accounts none, so nobody else can swap the
    // installer before it starts. The file needs the execute bit as well.
    EXPECT_EQ(test_support::file_mode(private_folder), 0700u);
    EXPECT_EQ(test_support::file_mode(starts[0].program), 0700u);
    EXPECT_EQ(exit->codes(), std::vector<int>{0});
    // Ended at once: no orderly exit of the application.
    EXPECT_EQ(app.exit_code(), std::nullopt);

    // The exit came back (only a stand-in does): the status does not stay
    // "installing", and the package is still there.
    const Phases all = phases();
    // If the check published 3 payloads, the slice starts at index 3. This relies on phases()
    // giving one entry for each payload counted before.
    EXPECT_EQ(Phases(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), (Phases{"installing", "ready"}));
    EXPECT_EQ(updater().status().error, std::nullopt);
    EXPECT_TRUE(permits_free());
    EXPECT_TRUE(updater().take_ready_package().has_value());
}

TEST_F(Installation, TheInstallerGoesWhereNoOtherUserCanMoveItsFolder) {
    make_managers();
    server.publish("0.2.0", installer_bytes());
    struct Case {
        const char* name;
        unsigned runtime_mode;
        // A user id that no account has; 0 keeps the folder this user's.
        std::uint32_t runtime_owner;
        unsigned cache_mode;
        // "runtime", "cache" or "" (refused).
        std::string placed;
    };
    // A 01777 folder is writable for everyone, but its sticky bit keeps other users from renaming
    // or removing entries they do not own, so the runtime folder still serves. Plain 0777 lacks
    // that bit and the cache folder takes over; with 0777 on both, no place is left and the
    // installation is refused.
    std::vector<Case> cases = {
        {"private_runtime", 0700, 0, 0700, "runtime"},
        {"sticky_runtime", 01777, 0, 0700, "runtime"},
        {"shared_runtime", 0777, 0, 0700, "cache"},
        {"both_shared", 0777, 0, 0777, ""},
    };
    // Giving a folder to another user needs root. Mode 0700 would be fine here, so the foreign
    // owner alone sends the installer to the cache folder.
    if (::geteuid() == 0) cases.push_back({"runtime_of_another_user", 0700, 54321, 0700, "cache"});
    for (const Case& c : cases) {
        const fs::path base = folder / c.name;
        // Folder creation is subject to the umask, so the exact modes of the case are set with
        // chmod afterwards.
        fs::create_directories(base / "runtime");
        fs::create_directories(base / "cache");
        ::chmod((base / "runtime").c_str(), c.runtime_mode);
        ::chmod((base / "cache").c_str(), c.cache_mode);
        if (c.runtime_owner != 0) {
            ASSERT_EQ(::chown((base / "runtime").c_str(), c.runtime_owner, static_cast<gid_t>(-1)), 0);
        }
        // Assigned before make_updater(), so that this case's updater can be built from these two
        // folders and nothing of the previous case remains.
        environment = {{"XDG_RUNTIME_DIR", (base / "runtime").string()}, {"XDG_CACHE_HOME", (base / "cache").string()}};
        const auto own = make_updater();
        ASSERT_TRUE(own->check().has_value()) << c.name;
        // The recorder is shared by all cases, so each one compares with the count it started
        // from.
        const std::size_t starts = starter->starts().size();

        const auto installed = install_launcher_update(*game, *test, client, test_updater, *own);
        if (c.placed.empty()) {
            ASSERT_FALSE(installed.has_value()) << c.name;
            EXPECT_EQ(installed.error().code, Code::LAUNCHER_UPDATE_INSTALL) << c.name;
            EXPECT_EQ(own->status().phase, SelfUpdatePhase::ready) << c.name;
            EXPECT_EQ(starter->starts().size(), starts) << c.name;
            // A refusal must not leave a private folder behind in either place, not even an empty
            // one.
            EXPECT_TRUE(fs::is_empty(base / "runtime") && fs::is_empty(base / "cache")) << c.name;
            continue;
        }
        ASSERT_TRUE(installed.has_value()) << c.name;
        ASSERT_EQ(starter->starts().size(), starts + 1) << c.name;
        // The first parent_path() drops the file name and the second the private folder, which
        // leaves base/runtime or base/cache.
        EXPECT_EQ(starter->starts().back().program.parent_path().parent_path(), base / c.placed) << c.name;
    }
}

TEST_F(Installation, TheNextStartRemovesTheFoldersThatHandOversLeft) {
    make_managers();
    const fs::path runtime = folder / "runtime";
    const fs::path cache = folder / "cache";
    environment["XDG_CACHE_HOME"] = cache.string();
    make_ready(installer_bytes());
    fs::create_directories(runtime);
    // One hand-over into the cache folder (the runtime folder refused),
    // one into the runtime folder; the exit came back after each.
    ::chmod(runtime.c_str(), 0777);
    // Both hand-overs use the package of the one check above, because an exit that comes back
    // leaves it ready.
    ASSERT_TRUE(install_launcher_update(*game, *test, client, test_updater, updater()).has_value());
    ::chmod(runtime.c_str(), 0700);
    ASSERT_TRUE(install_launcher_update(*game, *test, client, test_updater, updater()).has_value());
    const auto starts = starter->starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].program.parent_path().parent_path(), cache);
    EXPECT_EQ(starts[1].program.parent_path().parent_path(), runtime);
    ASSERT_TRUE(fs::exists(starts[0].program) && fs::exists(starts[1].program));
    // Shares the start "l2marlin-" with the hand-over folders but not their full prefix
    // "l2marlin-update-", so a clean-up that matched too loosely would delete it.
    const fs::path unrelated = runtime / "l2marlin-notes.txt";
    std::ofstream(unrelated) << "kept";

    // One folder from each place makes 2: the clean-up has to look in the cache folder too,
    // although the runtime folder is usable again by now.
    EXPECT_EQ(handoff().remove_leftovers(), 2u);
    EXPECT_FALSE(fs::exists(starts[0].program.parent_path()));
    EXPECT_FALSE(fs::exists(starts[1].program.parent_path()));
    EXPECT_TRUE(fs::exists(unrelated));
    EXPECT_TRUE(fs::is_directory(cache));
    EXPECT_EQ(handoff().remove_leftovers(), 0u);
}

TEST_F(Installation, TheInstallerRunsInItsOwnFolderWithThePassiveArguments) {
    make_managers();
    const fs::path record = folder / "record.txt";
    // The script writes one argument per line and then its working folder, all into a .tmp file
    // that it renames at the end. The record therefore appears complete or not at all, and waiting
    // for it to exist is enough before reading it.
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + ".tmp'\npwd >> '" +
                               record.string() + ".tmp'\nmv '" + record.string() + ".tmp' '" + record.string() + "'\n";
    server.publish("0.2.0", script);
    auto real_updater = with_real_starter();
    SelfUpdater& real = *real_updater;
    ASSERT_TRUE(real.check().has_value());
    ASSERT_TRUE(install_launcher_update(*game, *test, client, test_updater, real).has_value());
    // The installer is a separate process that may still be running when the installation returns,
    // hence the wait.
    ASSERT_TRUE(test_support::eventually([&] { return fs::exists(record); }));
    const auto starts = starter->starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(test_support::read_all(record), "/P\n/UPDATE\n" + starts[0].program.parent_path().string() + "\n");
    EXPECT_EQ(exit->codes(), std::vector<int>{0});
}

TEST_F(Installation, AnInstallerThatCannotStartPutsThePackageBackWithTheError) {
    make_managers();
    auto real_updater = with_real_starter();
    SelfUpdater& real = *real_updater;
    // Signed bytes that are no program.
    server.publish("0.2.0", std::string("\x01\x02 not a program \x03"));
    ASSERT_TRUE(real.check().has_value());
    const std::size_t before = payloads().size();

    // The second attempt starts from the package that the first one put back, so it shows that a
    // failed start can be repeated without another check.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto installed = install_launcher_update(*game, *test, client, test_updater, real);
        ASSERT_FALSE(installed.has_value());
        EXPECT_EQ(installed.error().code, Code::LAUNCHER_UPDATE_INSTALL);
        EXPECT_EQ(real.status().phase, SelfUpdatePhase::ready);
        // Phase ready and an error stand together here: the failure is reported while the package
        // stays usable.
        EXPECT_EQ(real.status().error, ErrorRecord::from_code("LAUNCHER_UPDATE_INSTALL"));
        EXPECT_TRUE(game->launch_permit.is_available() && test->launch_permit.is_available() &&
                    real.busy_permit.is_available());
        // Nothing is left where it could run later.
        EXPECT_TRUE(handoff_folders().empty());
    }
    const Phases all = phases();
    EXPECT_EQ(Phases(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              (Phases{"installing", "ready", "installing", "ready"}));
    // The retry used the same package: one download only.
    EXPECT_EQ(server.installer_requests(), 1u);
    // The recorder also counts starts that failed. No exit code may follow them, since the
    // launcher has to keep running when no installer took over.
    EXPECT_EQ(starter->starts().size(), 2u);
    EXPECT_TRUE(exit->codes().empty());
}

TEST_F(Installation, APackageThatFailsItsSecondCheckIsDroppedAndNeverWritten) {
    make_managers();
    make_ready(installer_bytes());
    // Flips the lowest bit of the last byte after the check has passed. The size stays the same,
    // so the signature is what must give the change away.
    updater().edit_ready_package_for_test([](ReadyPackage& package) { package.installer.back() ^= 0x01; });
    const std::size_t before = payloads().size();

    const auto installed = install();
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().code, Code::LAUNCHER_UPDATE_INSTALL);
    const Phases all = phases();
    // The phase ends in error and not in ready, unlike after a failed start: these bytes can no
    // longer be used, so they are not put back.
    EXPECT_EQ(Phases(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), (Phases{"installing", "error"}));
    EXPECT_EQ(updater().status().error, ErrorRecord::from_code("LAUNCHER_UPDATE_INSTALL"));
    EXPECT_TRUE(starter->starts().empty());
    EXPECT_TRUE(handoff_folders().empty());
    EXPECT_TRUE(permits_free());
    // The code changes from INSTALL to NOT_READY because the first attempt dropped the package.
    EXPECT_EQ(code_of(install()), "LAUNCHER_UPDATE_NOT_READY");

    // The next check downloads again.
    ASSERT_TRUE(updater().check().has_value());
    EXPECT_EQ(server.installer_requests(), 2u);
}

TEST_F(Installation, RefusalsChangeNothingAndGiveEveryPermitBack) {
    struct Case {
        std::string_view why;
        std::function<void()> arrange;
        std::string_view code;
    };
    // Marked as running before any manager is built, because the first two cases load managers
    // that remember this client.
    processes.set_running(41, 77);
    // The lambdas run later, inside the loop, so game and test mean the managers rebuilt for that
    // turn and not those that exist now.
    const std::vector<Case> cases = {
        {"a K208 client runs", [this] { make_managers({client_instance(41)}, {}); }, "LAUNCHER_UPDATE_GAME_RUNNING"},
        {"a K740 client runs", [this] { make_managers({}, {client_instance(41)}); }, "LAUNCHER_UPDATE_GAME_RUNNING"},
        {"a K208 launch", [this] { held = game->launch_permit.try_acquire(); }, "LAUNCHER_UPDATE_BUSY"},
        {"a K740 launch", [this] { held = test->launch_permit.try_acquire(); }, "LAUNCHER_UPDATE_BUSY"},
        {"a check or installation", [this] { held = updater().busy_permit.try_acquire(); }, "LAUNCHER_UPDATE_BUSY"},
        {"a K208 update job", [this] { run_job(client); }, "LAUNCHER_UPDATE_BUSY"},
        {"a K740 update job", [this] { run_job(test_updater); }, "LAUNCHER_UPDATE_BUSY"},
    };
    make_managers();
    make_ready(installer_bytes());
    for (const Case& c : cases) {
        make_managers();
        c.arrange();
        // Taken after the arrangement, so that any difference must come from the refused
        // installation.
        const SelfUpdateStatus before = updater().status();
        const std::size_t events = payloads().size();
        EXPECT_EQ(code_of(install()), c.code) << c.why;
        EXPECT_EQ(updater().status(), before) << c.why;
        EXPECT_EQ(payloads().size(), events) << c.why;
        // The permit or job of the arrangement itself has to go first, or permits_free() would
        // report it instead of one that the installation kept.
        held.reset();
        finish_job();
        EXPECT_TRUE(permits_free()) << c.why;
        EXPECT_TRUE(starter->starts().empty()) << c.why;
    }
    // Refused before the package was touched: it is still ready.
    make_managers();
    ASSERT_TRUE(install().has_value());
}

TEST_F(Installation, WithoutAPackageItIsNotReady) {
    make_managers();
    EXPECT_EQ(code_of(install()), "LAUNCHER_UPDATE_NOT_READY");
    // Version 0.1.0 is no update here, so the check ends in phase current without a package. The
    // url and signature are still needed, as a document without them is refused even when it is
    // not newer.
    server.answer_document(
        test::Reply::json(200, R"({"version":"0.1.0","url":"https://127.0.0.1/x","signature":"s"})"));
    ASSERT_TRUE(updater().check().has_value());
    const std::size_t events = payloads().size();
    EXPECT_EQ(code_of(install()), "LAUNCHER_UPDATE_NOT_READY");
    EXPECT_EQ(updater().status().phase, SelfUpdatePhase::current);
    EXPECT_EQ(payloads().size(), events);
    EXPECT_TRUE(permits_free());
}

}  // namespace
}  // namespace marlin::self_update
