/*
 * Runs the manager of one edition's game settings through folder changes, launches, updater jobs
 * and the folder dialog, with a fake process table, job runner and picker in place of the real
 * ones. A typical test stores a configuration, loads a manager from it and compares the answer,
 * the record in memory and the file on disk. Two guards run through it: launch_permit, held for as
 * long as a job runs, and config_lock, held around the record. A command that finds one taken
 * refuses, or, for an assessment, waits for the lock, and idle checks that both are free again.
 */
#include "core/game/game_manager.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/game/folder_dialog.hpp"
#include "core/settings/config_file_write.hpp"
#include "core/settings/game_config_file.hpp"
#include "core/test_client/test_client.hpp"
#include "support/fake_folder_picker.hpp"
#include "support/fake_job_runner.hpp"
#include "support/fake_process_table.hpp"
#include "support/temp_folder.hpp"

namespace marlin::game {
namespace {

namespace fs = std::filesystem;
using test_support::FakeFolderPicker;
using test_support::FakeJobRunner;
using test_support::FakeProcessTable;
using test_support::TempFolder;
using updater::JobOptions;

// Any dialog title: the pick passes it through untouched.
constexpr std::string_view kTitle = "Carpeta de Marlin Interlude";

// Turns any result into text and drops its value, so a table can expect "ok" and an error code in
// the same column.
template <class T>
std::string code_of(const Result<T>& result) {
    return result ? "ok" : std::string(code_text(result.error().code));
}

// A client is recognised by process id together with creation time, so tests can build one that
// ended or whose id was reused. The account id is derived from the pid, which makes entries with
// different pids differ there too.
models::Instance instance(std::uint32_t pid, std::uint64_t created_at) {
    models::Instance entry;
    entry.gameAccountId = "key-" + std::to_string(pid);
    entry.pid = pid;
    entry.createdAt = created_at;
    return entry;
}

// One configuration folder holding both editions' files, a process table
// and an updater stand-in.
class Editions : public ::testing::Test {
protected:
    // Both files sit in the same config folder, and each edition's manager has its own, so one
    // test can use the two side by side.
    static constexpr std::string_view k208File = "launcher.json";
    static constexpr std::string_view k740File = "game-k740.json";

    fs::path config_file(std::string_view name) const { return tmp / "config" / name; }

    // ASSERT_TRUE returns from the function it stands in, which is why this one returns nothing.
    void store(const game::Config& config, std::string_view name = k208File) const {
        ASSERT_TRUE(settings::write_config_file(config_file(name), config).has_value());
    }
    // Reads the file afresh instead of asking a manager, which shows what was saved and not what
    // is in memory. A file that had to be recovered fails the test.
    game::Config on_disk(std::string_view name = k208File) const {
        auto loaded = settings::load_config(config_file(name));
        EXPECT_TRUE(loaded.has_value());
        EXPECT_FALSE(loaded->recovered);
        return loaded ? loaded->config : game::Config{};
    }

    // The configuration is read here, so a test stores it first. A failure throws, because this
    // function returns a manager and cannot use the ASSERT macros; GoogleTest reports the
    // exception as a failed test.
    GameManager k208() const {
        auto manager = GameManager::create(config_file(k208File), processes);
        if (!manager) throw std::runtime_error("the K208 manager was not made");
        return std::move(*manager);
    }
    // This one comes from TestClient but is the same type, with another file and with
    // system_layout set.
    GameManager k740() const {
        auto manager = test_client::TestClient::load_config(config_file(k740File), processes);
        if (!manager) throw std::runtime_error("the K740 manager was not made");
        return std::move(*manager);
    }

    // The folder is made on the way, since fs::canonical and the manager's own check both need it
    // to exist.
    fs::path folder(std::string_view rel) const {
        fs::create_directories(tmp / rel);
        return tmp / rel;
    }

    // A K208 manager whose file names a game folder and the given clients.
    GameManager k208_with_folder(std::vector<models::Instance> instances = {}, bool low_spec = false) {
        // The file is written before the manager is made, and it replaces an earlier one, so loops
        // can call this again for a fresh start. The folder is stored in canonical form, as
        // set_game_folder would store it.
        game::Config config;
        config.settings.gameFolder = fs::canonical(folder("game"));
        config.settings.lowSpecTextures = low_spec;
        config.instances = std::move(instances);
        store(config);
        return k208();
    }

    // Checked after a command, on success and on refusal alike, to show that neither guard was
    // left taken.
    static bool idle(GameManager& manager) {
        return manager.launch_permit.is_available() && !manager.config_lock.is_locked();
    }

    TempFolder tmp;
    // The helpers hand this table to the managers they make. Those are locals of the test bodies,
    // so they are gone before the fixture's members are.
    FakeProcessTable processes;
    FakeJobRunner runner;
};

TEST_F(Editions, EachEditionLoadsItsOwnFile) {
    game::Config stored;
    stored.discordRichPresence = false;
    stored.language = models::Language::en;
    stored.settings.closeOnPlay = true;
    stored.settings.lastAccountId = "acc";
    store(stored);

    auto launcher = k208();
    EXPECT_EQ(launcher.config_path, config_file(k208File));
    EXPECT_FALSE(launcher.system_layout);
    EXPECT_FALSE(launcher.recovery_flag);
    EXPECT_EQ(launcher.language(), models::Language::en);
    EXPECT_FALSE(launcher.read_state());
    EXPECT_EQ(launcher.settings(), stored.settings);
    EXPECT_EQ(launcher.launch_registry.snapshot(), models::LaunchStatus{});
    EXPECT_TRUE(idle(launcher));

    // A missing file gives the defaults; a damaged one is set aside.
    auto test = k740();
    EXPECT_TRUE(test.system_layout);
    EXPECT_FALSE(test.recovery_flag);
    EXPECT_EQ(test.settings(), models::GameSettings{});
    EXPECT_TRUE(test.read_state());

    // An array is valid JSON but no configuration, so the manager is still made, with
    // recovery_flag set.
    tmp.write("config/game-k740.json", "[]");
    EXPECT_TRUE(k740().recovery_flag);

    // A folder at the file's path cannot be read at all, and that is an error, not a recovery.
    fs::create_directories(config_file("folder.json"));
    const auto unreadable = GameManager::create(config_file("folder.json"), processes);
    EXPECT_EQ(code_of(unreadable), "GAME_CONFIG");
}

TEST_F(Editions, AChosenFolderIsStoredInItsCanonicalFormAndSaved) {
    folder("games/empty");
    fs::create_directory_symlink(tmp.path(), tmp / "via");
    const fs::path canonical = fs::canonical(tmp / "games" / "empty");

    auto manager = k208();
    // The path runs through a link, a dot step and a trailing slash; the returned settings, the
    // memory and the file must all hold the resolved path instead.
    const auto changed = manager.set_game_folder(tmp.path() / "via/games/./empty/");
    ASSERT_TRUE(changed.has_value()) << code_of(changed);
    EXPECT_EQ(changed->gameFolder, canonical);
    EXPECT_EQ(manager.settings(), *changed);
    EXPECT_EQ(on_disk().settings.gameFolder, canonical);
    EXPECT_TRUE(idle(manager));
}

TEST_F(Editions, AFolderThatIsNotAPlainFolderIsUnsafe) {
    tmp.write("a-file", "x");
    fs::create_directory_symlink(folder("real"), tmp / "link");
    // The last path is relative and is refused although a folder named real exists under the
    // temporary folder.
    for (const fs::path& given : {tmp / "missing", tmp / "a-file", tmp / "link", fs::path("real")}) {
        auto manager = k208();
        EXPECT_EQ(code_of(manager.set_game_folder(given)), "GAME_FOLDER_UNSAFE") << given;
        EXPECT_EQ(manager.settings(), models::GameSettings{}) << given;
        EXPECT_TRUE(idle(manager)) << given;
    }
    // Neither loading a manager from a missing file nor a refused change writes the file.
    EXPECT_FALSE(fs::exists(config_file(k208File)));
}

TEST_F(Editions, AFolderHoldingTheOtherEditionIsRefused) {
    struct Case {
        const char* what;
        bool system_layout;
        std::string_view entry;
        bool as_folder;
        const char* code;
    };
    // What decides is the executable's path in the other layout: K208 refuses system/l2.exe, K740
    // refuses system_en/l2.exe, and a mere folder with that name is enough.
    const Case cases[] = {
        {"K208, K740 client", false, "system/l2.exe", false, "CLIENT_FOLDER_OVERLAP"},
        {"K208, folder named like it", false, "system/l2.exe", true, "CLIENT_FOLDER_OVERLAP"},
        {"K740, K208 client", true, "system_en/l2.exe", false, "CLIENT_FOLDER_OVERLAP"},
        {"K740, folder named like it", true, "system_en/l2.exe", true, "CLIENT_FOLDER_OVERLAP"},
        {"K208, its own client", false, "system_en/l2.exe", false, "ok"},
        {"K740, its own client", true, "system/l2.exe", false, "ok"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string game = "case-" + std::to_string(n++);
        const fs::path entry = folder(game) / c.entry;
        if (c.as_folder) {
            fs::create_directories(entry);
        } else {
            tmp.write(game + "/" + std::string(c.entry), "exe");
        }
        auto manager = c.system_layout ? k740() : k208();
        const auto changed = manager.set_game_folder(tmp / game);
        EXPECT_EQ(code_of(changed), c.code) << c.what;
        // An accepted folder is saved, and the next manager of that edition would load it. The
        // refused rows therefore come before the accepted one of the same edition, or has_value
        // would be true after a refusal.
        EXPECT_EQ(manager.settings().gameFolder.has_value(), changed.has_value()) << c.what;
        EXPECT_TRUE(idle(manager)) << c.what;
    }
}

TEST_F(Editions, AFolderChangeIsRefusedWhileTheEditionIsBusy) {
    auto manager = k208();
    const fs::path game = folder("game");
    {
        // The braces matter: the permit must be given back before the next block, which tests the
        // lock alone.
        auto permit = manager.launch_permit.try_acquire();
        ASSERT_TRUE(permit.has_value());
        EXPECT_EQ(code_of(manager.set_game_folder(game)), "GAME_LAUNCH_BUSY");
    }
    {
        auto config = manager.config_lock.try_lock();
        ASSERT_TRUE(config.has_value());
        EXPECT_EQ(code_of(manager.set_game_folder(game)), "GAME_LAUNCH_BUSY");
        // A refusal because of the lock must not keep the permit, or the edition would stay busy
        // afterwards.
        EXPECT_TRUE(manager.launch_permit.is_available());
    }
    EXPECT_EQ(manager.settings(), models::GameSettings{});
    EXPECT_TRUE(manager.set_game_folder(game).has_value());
}

TEST_F(Editions, AFailedSavePutsThePreviousSettingsBack) {
    // The stored folder and the low-spec flag make these settings differ from the defaults, so a
    // restore that put back defaults would not pass.
    auto manager = k208_with_folder({}, true);
    const models::GameSettings before = manager.settings();
    // The configuration folder becomes a file: nothing can be written there.
    fs::remove_all(tmp / "config");
    tmp.write("config", "not a folder");

    // The folder itself is valid, so the change gets as far as saving, and the error is that of
    // the file.
    EXPECT_EQ(code_of(manager.set_game_folder(folder("other"))), "GAME_CONFIG");
    EXPECT_EQ(manager.settings(), before);
    EXPECT_TRUE(idle(manager));
}

TEST_F(Editions, AfterALaunchTheListIsReplacedAndSaved) {
    auto manager = k208_with_folder({instance(1, 1)});
    const std::vector<models::Instance> started{instance(2, 20), instance(3, 30)};
    // The list is replaced, not merged: client 1 was stored before and is gone from the file
    // afterwards.
    ASSERT_TRUE(manager.after_launch(started).has_value());
    EXPECT_EQ(on_disk().instances, started);
    EXPECT_EQ(on_disk().settings, manager.settings());

    // A failed save keeps the new list in memory: those clients do run.
    fs::remove_all(tmp / "config");
    tmp.write("config", "not a folder");
    const std::vector<models::Instance> later{instance(4, 40)};
    EXPECT_EQ(code_of(manager.after_launch(later)), "GAME_CONFIG");
    // The lock taken here ends with the statement, so the idle check after it finds it free.
    EXPECT_EQ(manager.config_lock.lock()->instances, later);
    EXPECT_TRUE(idle(manager));
}

TEST_F(Editions, JobsGetTheOptionsOfTheirCaller) {
    // Process 10 was created at 1000, so a stored 10 with 999 is a reused id. Process 11 refuses a
    // look and counts as running, while 12 is not in the table and counts as ended.
    processes.set_running(10, 1000);
    processes.set_access_denied(11);
    struct Case {
        const char* what;
        std::vector<models::Instance> instances;
        std::function<Result<void>(GameManager&, FakeJobRunner&)> start;
        JobOptions options;
    };
    // Each row names the whole set of options, so an option that a command sets by mistake shows
    // up too. game_running follows from the stored clients and the process table, the rest from
    // the command called and its flag.
    const Case cases[] = {
        {"update",
         {},
         [](GameManager& m, FakeJobRunner& r) { return m.update_client(r, false); },
         {.full = false, .game_running = false, .launch_check = false, .require_files = true, .assess_only = false}},
        {"full update, a live client",
         {instance(10, 1000)},
         [](GameManager& m, FakeJobRunner& r) { return m.update_client(r, true); },
         {.full = true, .game_running = true, .launch_check = false, .require_files = true, .assess_only = false}},
        {"update, a client that may not be examined",
         {instance(11, 5)},
         [](GameManager& m, FakeJobRunner& r) { return m.update_client(r, false); },
         {.full = false, .game_running = true, .launch_check = false, .require_files = true, .assess_only = false}},
        {"update, an ended client and a reused id",
         {instance(12, 5), instance(10, 999)},
         [](GameManager& m, FakeJobRunner& r) { return m.update_client(r, true); },
         {.full = true, .game_running = false, .launch_check = false, .require_files = true, .assess_only = false}},
        {"assess",
         {},
         [](GameManager& m, FakeJobRunner& r) { return m.assess_client(r); },
         {.full = false, .game_running = false, .launch_check = false, .require_files = true, .assess_only = true}},
        {"assess, a live client",
         {instance(10, 1000)},
         [](GameManager& m, FakeJobRunner& r) { return m.assess_client(r); },
         {.full = false, .game_running = true, .launch_check = false, .require_files = true, .assess_only = true}},
    };
    for (const Case& c : cases) {
        // The texture setting travels beside the options, not in them, so both values are tried
        // for each row.
        for (const bool low_spec : {false, true}) {
            FakeJobRunner job;
            auto manager = k208_with_folder(c.instances, low_spec);
            ASSERT_TRUE(c.start(manager, job).has_value()) << c.what;
            const auto calls = job.calls();
            ASSERT_EQ(calls.size(), 1u) << c.what;
            EXPECT_EQ(calls[0].root, fs::canonical(tmp / "game").native()) << c.what;
            EXPECT_EQ(calls[0].options, c.options) << c.what;
            EXPECT_EQ(calls[0].low_spec_textures, low_spec) << c.what;
            EXPECT_TRUE(idle(manager)) << c.what;
        }
    }
}

TEST_F(Editions, ThePreLaunchCheckTakesNoLockAndPassesTheRunningFlag) {
    auto manager = k208();
    // The launch sequence holds the permit; a command may hold the lock.
    auto permit = manager.launch_permit.try_acquire();
    // Both guards stay held during the calls, and a check that tried to take one would refuse or
    // hang. The call goes to the class, with the folder and the running flag given to it, so this
    // manager's own record plays no part.
    auto config = manager.config_lock.try_lock();
    ASSERT_TRUE(permit && config);
    for (const bool running : {false, true}) {
        FakeJobRunner job;
        // The runner's error must come back unchanged.
        job.set_result(models::fail(Code::UPDATE_REQUIRED));
        EXPECT_EQ(code_of(GameManager::prepare_launch_update("/games/k740", job, running)), "UPDATE_REQUIRED");
        ASSERT_EQ(job.calls().size(), 1u);
        EXPECT_EQ(job.calls()[0].root, "/games/k740");
        // Unlike assess_client, this path sets launch_check; both set assess_only.
        const JobOptions expected{
            .full = false, .game_running = running, .launch_check = true, .require_files = true, .assess_only = true};
        EXPECT_EQ(job.calls()[0].options, expected);
    }
}

TEST_F(Editions, WithoutAFolderNoJobStarts) {
    auto manager = k208();
    // Both guards are free at this point, so the missing folder is the reason for the refusal. The
    // idle check below shows that whatever was taken on the way has been given back.
    EXPECT_EQ(code_of(manager.update_client(runner, false)), "GAME_FOLDER_REQUIRED");
    EXPECT_EQ(code_of(manager.assess_client(runner)), "GAME_FOLDER_REQUIRED");
    EXPECT_TRUE(runner.calls().empty());
    EXPECT_TRUE(idle(manager));
}

TEST_F(Editions, JobsAreRefusedWhileTheEditionIsBusy) {
    auto manager = k208_with_folder();
    {
        auto permit = manager.launch_permit.try_acquire();
        // With the permit gone, an assessment refuses as well; it is the lock alone that it waits
        // for.
        EXPECT_EQ(code_of(manager.update_client(runner, false)), "UPDATE_BUSY");
        EXPECT_EQ(code_of(manager.assess_client(runner)), "UPDATE_BUSY");
    }
    {
        // The update refuses at once instead of queueing behind the lock.
        auto config = manager.config_lock.try_lock();
        EXPECT_EQ(code_of(manager.update_client(runner, false)), "UPDATE_BUSY");
        EXPECT_TRUE(manager.launch_permit.is_available());
    }
    // None of the refusals so far may have reached the updater.
    EXPECT_TRUE(runner.calls().empty());

    // A job already running on the updater: its refusal is the answer.
    runner.set_result(models::fail(Code::UPDATE_BUSY));
    EXPECT_EQ(code_of(manager.update_client(runner, false)), "UPDATE_BUSY");
    // This time the runner was asked, which tells its own refusal from the manager's, as both
    // carry the same code.
    EXPECT_EQ(runner.calls().size(), 1u);
    EXPECT_TRUE(idle(manager));
}

TEST_F(Editions, AnAssessmentWaitsForTheLock) {
    auto manager = k208_with_folder();
    auto config = manager.config_lock.try_lock();
    ASSERT_TRUE(config.has_value());

    // Starts as a failure, so the success checked at the end must have come from the thread.
    Result<void> result = models::fail(Code::SERVICE_UNAVAILABLE);
    // The loop below ends once the thread queues for the lock, so the empty call list is checked
    // while the assessment is really blocked. The lock is let go before the join; the other way
    // round the two would wait for each other.
    std::thread assess([&] { result = manager.assess_client(runner); });
    while (manager.config_lock.waiting() == 0) std::this_thread::yield();
    EXPECT_TRUE(runner.calls().empty());
    config->unlock();
    assess.join();

    EXPECT_TRUE(result.has_value());
    ASSERT_EQ(runner.calls().size(), 1u);
    EXPECT_TRUE(runner.calls()[0].options.assess_only);
}

TEST_F(Editions, ARunningJobHoldsTheLaunchPermitButNotTheLock) {
    auto manager = k208_with_folder();
    // The hold comes before the thread starts, and wait_until_running before the checks, so the
    // checks run while the job is inside the runner.
    runner.hold();
    runner.set_result(models::fail(Code::UPDATE_GAME_RUNNING));
    Result<void> result;
    std::thread update([&] { result = manager.update_client(runner, true); });
    runner.wait_until_running();

    // One taken permit leads to three codes, depending on the command: a folder change answers
    // GAME_LAUNCH_BUSY, ensure_no_game_running answers LAUNCHER_UPDATE_BUSY, and the two job
    // commands answer UPDATE_BUSY.
    EXPECT_EQ(code_of(manager.set_game_folder(folder("other"))), "GAME_LAUNCH_BUSY");
    EXPECT_EQ(code_of(manager.ensure_no_game_running()), "LAUNCHER_UPDATE_BUSY");
    EXPECT_EQ(code_of(manager.update_client(runner, false)), "UPDATE_BUSY");
    EXPECT_EQ(code_of(manager.assess_client(runner)), "UPDATE_BUSY");
    // Reads and changes of the record go on meanwhile.
    EXPECT_EQ(manager.settings().gameFolder, fs::canonical(tmp / "game"));
    // A job may take long, so holding the lock through it would stall whoever needs the record.
    EXPECT_FALSE(manager.config_lock.is_locked());

    // The job has to be released before the join, which would otherwise not return. After the join
    // the thread has finished writing result, so it can be read here.
    runner.release();
    update.join();
    EXPECT_EQ(code_of(result), "UPDATE_GAME_RUNNING");
    // One call means that the refused commands did not get to the runner.
    EXPECT_EQ(runner.calls().size(), 1u);
    EXPECT_TRUE(idle(manager));
}

TEST_F(Editions, PrunedClientsStayInMemoryOnly) {
    processes.set_running(10, 1000);
    const std::vector<models::Instance> stored{instance(10, 1000), instance(12, 5)};
    auto manager = k208_with_folder(stored);
    ASSERT_TRUE(manager.update_client(runner, false).has_value());
    // Client 12 is not in the process table, so the update drops it from memory. The file still
    // lists both, since starting a job does not save the shorter list.
    EXPECT_EQ(manager.config_lock.lock()->instances, std::vector<models::Instance>{instance(10, 1000)});
    EXPECT_EQ(on_disk().instances, stored);
}

TEST_F(Editions, NoGameRunningHandsOverTheHeldPermit) {
    processes.set_running(10, 1000);
    processes.set_access_denied(11);
    struct Case {
        const char* what;
        std::vector<models::Instance> instances;
        const char* code;
    };
    // Client 12 has ended and 10 with 999 is a reused id, so neither stands in the way. A single
    // client that is live or cannot be examined is enough to refuse.
    const Case cases[] = {
        {"no client", {}, "ok"},
        {"an ended client", {instance(12, 5)}, "ok"},
        {"a reused process id", {instance(10, 999)}, "ok"},
        {"a live client", {instance(12, 5), instance(10, 1000)}, "LAUNCHER_UPDATE_GAME_RUNNING"},
        {"a client that may not be examined", {instance(11, 5)}, "LAUNCHER_UPDATE_GAME_RUNNING"},
    };
    for (const Case& c : cases) {
        auto manager = k208_with_folder(c.instances);
        auto permit = manager.ensure_no_game_running();
        EXPECT_EQ(code_of(permit), c.code) << c.what;
        EXPECT_FALSE(manager.config_lock.is_locked()) << c.what;
        if (permit) {
            EXPECT_TRUE(permit->holds()) << c.what;
            EXPECT_FALSE(manager.launch_permit.is_available()) << c.what;
            // The returned permit is the manager's own, so asking again while it is held finds the
            // edition busy.
            EXPECT_EQ(code_of(manager.ensure_no_game_running()), "LAUNCHER_UPDATE_BUSY") << c.what;
            EXPECT_TRUE(manager.config_lock.lock()->instances.empty()) << c.what;
            // The permit would live until the end of the pass, so it is released by hand before
            // availability is checked below. A refused row reaches that check with the permit
            // already given back.
            permit->release();
        }
        EXPECT_TRUE(manager.launch_permit.is_available()) << c.what;
        // Pruning is never saved here.
        EXPECT_EQ(on_disk().instances, c.instances) << c.what;
    }
}

TEST(FolderDialog, TitlesByEditionAndLanguage) {
    EXPECT_EQ(game_folder_title(models::Language::es),
              "Selecciona la carpeta para descargar o reparar L2 (puede estar vacía)");
    EXPECT_EQ(game_folder_title(models::Language::en), "Select the folder to download or repair L2 (it can be empty)");
    EXPECT_EQ(test_client_folder_title(models::Language::es), "Carpeta de Marlin Interlude");
    EXPECT_EQ(test_client_folder_title(models::Language::en), "Marlin Interlude folder");

    // The buttons speak the launcher's language; no start folder is the home folder.
    const auto es = folder_request(kTitle, models::Language::es, std::nullopt);
    EXPECT_EQ(es.title, kTitle);
    EXPECT_EQ(es.start, std::nullopt);
    EXPECT_EQ(es.accept_label, "Seleccionar");
    EXPECT_EQ(es.cancel_label, "Cancelar");
    const auto en = folder_request("t", models::Language::en, fs::path("/games/l2"));
    EXPECT_EQ(en.start, fs::path("/games/l2"));
    EXPECT_EQ(en.accept_label, "Select");
    EXPECT_EQ(en.cancel_label, "Cancel");
}

TEST_F(Editions, AFolderIsPickedOffTheCallingThreadAndThenChecked) {
    FakeFolderPicker picker;
    auto manager = k740();

    // Cancelled: nothing to do.
    const auto cancelled =
        GameManager::pick_folder_blocking(picker, folder_request(kTitle, models::Language::es, std::nullopt));
    ASSERT_TRUE(cancelled.has_value());
    // A cancelled dialog is a success with nothing in it: the outer result tells whether the
    // dialog worked, the inner optional whether a folder was picked. That is why a choice is read
    // with two stars further down.
    EXPECT_EQ(*cancelled, std::nullopt);
    // The dialog runs on another thread even though the call returns its answer directly.
    EXPECT_NE(picker.last_thread(), std::this_thread::get_id());

    // A valid choice is stored; the picked text is not what is stored.
    folder("k740");
    picker.choose(tmp.path() / "k740/");
    const auto chosen =
        GameManager::pick_folder_blocking(picker, folder_request(kTitle, models::Language::es, std::nullopt));
    ASSERT_TRUE(chosen.has_value() && chosen->has_value());
    const auto changed = manager.set_game_folder(**chosen);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->gameFolder, fs::canonical(tmp / "k740"));

    // An invalid one is refused and changes nothing.
    picker.choose(tmp.write("a-file", "x"));
    // Picking does not judge the choice: a plain file comes back as a success and is refused by
    // set_game_folder, which leaves the folder stored earlier in place.
    const auto file =
        GameManager::pick_folder_blocking(picker, folder_request(kTitle, models::Language::es, std::nullopt));
    ASSERT_TRUE(file.has_value() && file->has_value());
    EXPECT_EQ(code_of(manager.set_game_folder(**file)), "GAME_FOLDER_UNSAFE");
    EXPECT_EQ(manager.settings().gameFolder, fs::canonical(tmp / "k740"));

    // A dialog that broke gives no result.
    picker.break_dialog();
    // A broken dialog is an error, unlike a cancelled one, and shares its code with an unsafe
    // folder.
    EXPECT_EQ(code_of(GameManager::pick_folder_blocking(
                  picker, folder_request(game_folder_title(models::Language::en), models::Language::en, std::nullopt))),
              "GAME_FOLDER_UNSAFE");

    // Four picks were made, so four titles are listed in order, the cancelled and the broken one
    // included.
    EXPECT_EQ(picker.titles(), (std::vector<std::string>{std::string(kTitle), std::string(kTitle), std::string(kTitle),
                                                         std::string(game_folder_title(models::Language::en))}));
}

}  // namespace
}  // namespace marlin::game
