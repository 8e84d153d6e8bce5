/*
 * Runs the test client's play() from the account id to a started process and checks the answer,
 * the progress events, the stored configuration and the clients really running. The fixture joins
 * a real game folder and real processes with a fake server, manifest channel, executor and app
 * handle. SetUp signs a manifest and logs in; a test then sets the server's answers and calls
 * load(), which must come before play() as it creates the client. Entries written by play() are
 * read back from the file with stored().
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/game/launches/launch_services.hpp"
#include "core/game/launches/process_checks.hpp"
#include "core/models/game_config.hpp"
#include "core/runtime/fake_clock.hpp"
#include "core/session/session_manager.hpp"
#include "core/settings/config_file_write.hpp"
#include "core/settings/game_config_file.hpp"
#include "core/test_client/test_client.hpp"
#include "core/updater/editions.hpp"
#include "support/eventually.hpp"
#include "support/fake_credential_store.hpp"
#include "support/fake_executor.hpp"
#include "support/fake_job_runner.hpp"
#include "support/fake_manifest_channel.hpp"
#include "support/fake_session_api.hpp"
#include "support/manifest_signing.hpp"
#include "support/recording_app_handle.hpp"
#include "support/spawned_child.hpp"
#include "support/stand_in_game.hpp"
#include "support/temp_folder.hpp"
#include "support/time_factor.hpp"

namespace marlin::test_client {
namespace {

using namespace std::chrono_literals;
using test_support::scaled;
using Clock = std::chrono::steady_clock;
using test::FakeLauncherApi;
using test::FakeSessionApi;

// The same id in both cases: the stored entry and the request to the server carry the lower-case
// form.
constexpr std::string_view kAccountUpper = "0A1B2C3D-0000-4000-8000-00000000ABCD";
constexpr std::string_view kAccountLower = "0a1b2c3d-0000-4000-8000-00000000abcd";

// took runs from the call to the arrival of the answer, on a steady clock, so a change of the
// system time does not disturb the bounds.
struct Answered {
    Result<void> result;
    Clock::duration took;
};

// The K740 edition on a real game folder holding the stand-in client, its
// updater on a signed manifest of exactly those files, and a signed-in
// session on the fake launcher API.
class Play : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no DISPLAY: run in the test session";
        // The updater is created with the key of signer, the one publish() signs with, so the two
        // have to stay paired.
        auto made =
            updater::Updater::create(signer.key_text(), tmp / "updates-k740", executor, [](models::UpdateStatus) {});
        ASSERT_TRUE(made);
        updater = updater::Updater::with_system_layout(std::move(*made), nullptr);
        // The fake channel becomes the updater's source; publish() then fills it, so a manifest is
        // there before the first launch.
        updater->api = channel;
        publish();

        session = std::make_unique<session::SessionManager>(
            server.client(), store, executor, [] {}, session::SessionSettings{});
        ASSERT_TRUE(session->login("ana@example.com", models::SecretText("contraseña"), false));

        // Limits these tests are not about, grown with the test time factor.
        services.start.guard = {test_support::runtime_folder(),
                                std::chrono::duration_cast<std::chrono::seconds>(scaled(20s))};
        // The first value is how long a client may take to show its window;
        // AWindowTimeOutKeepsTheRunningClientNotReady shortens it to one second.
        services.watch = {scaled(20s), 250ms};
        services.windows = [] { return platform::x11_window_list(std::getenv("DISPLAY")); };
    }

    // The clients are ended first, as the checks after that hold only once they are gone: no guard
    // socket may remain, and ended children get some time to be reaped.
    void TearDown() override {
        game.end_all();
        EXPECT_TRUE(test_support::guard_socket_names().empty());
        EXPECT_TRUE(test_support::eventually([] { return test_support::zombie_children().empty(); }));
    }

    // A manifest of the folder's client files as they are now.
    void publish() {
        models::Manifest manifest = test_support::client_files_manifest(game);
        const auto signed_manifest = test_support::sign_manifest(signer, manifest);
        // Bytes and signature belong together and are replaced as a pair.
        channel->bytes = signed_manifest.bytes;
        channel->signature = signed_manifest.signature;
    }

    std::filesystem::path config_file() const { return tmp / "game-k740.json"; }

    // Stores the edition's file and loads the edition from it.
    void load(bool close_on_play = false, std::vector<models::Instance> instances = {}) {
        game::Config config;
        config.settings.gameFolder = std::filesystem::canonical(game.path());
        config.settings.closeOnPlay = close_on_play;
        config.instances = std::move(instances);
        // The configuration is written and read back rather than handed over, so that play() works
        // on the same file that stored() reads.
        ASSERT_TRUE(settings::write_config_file(config_file(), config));
        auto manager = TestClient::load_config(config_file());
        ASSERT_TRUE(manager);
        client = std::make_unique<TestClient>(TestClient{std::move(*manager), updater});
    }

    // EXPECT instead of ASSERT, since ASSERT returns without a value and so does not compile in a
    // function that returns one. An unreadable file yields an empty Config, on which the size
    // checks of the callers fail.
    game::Config stored() const {
        auto loaded = settings::load_config(config_file());
        EXPECT_TRUE(loaded);
        return loaded ? loaded->config : game::Config{};
    }

    Answered play(std::optional<std::string> account = std::nullopt,
                  const runtime::CancelToken& cancel = runtime::CancelToken::none()) {
        std::promise<Result<void>> answer;
        auto answered = answer.get_future();
        const auto begun = Clock::now();
        client->play(
            app, *session, account, services, [&answer](Result<void> result) { answer.set_value(std::move(result)); },
            cancel);
        // The wait only records a failure; get() then still waits, as the result is needed for the
        // return value.
        EXPECT_EQ(answered.wait_for(scaled(60s)), std::future_status::ready);
        Result<void> result = answered.get();
        return {std::move(result), Clock::now() - begun};
    }

    std::vector<std::string> phases() const { return app.payloads("test_play_progress"); }

    // Members are destroyed in reverse order, so client, services and session go before the fake
    // server, updater and executor they were given.
    test_support::FakeExecutor executor;
    test_support::TempFolder tmp;
    test_support::StandInGame game;
    test_support::TestSigningKey signer;
    std::shared_ptr<test_support::FakeManifestChannel> channel = std::make_shared<test_support::FakeManifestChannel>();
    std::shared_ptr<updater::Updater> updater;
    FakeSessionApi server;
    std::shared_ptr<test_support::FakeCredentialStore> store = std::make_shared<test_support::FakeCredentialStore>();
    std::unique_ptr<session::SessionManager> session;
    launches::LaunchServices services;
    test_support::RecordingAppHandle app;
    std::unique_ptr<TestClient> client;
};

// The JSON of a ticket answer. Login and ticket text are fixed: the login turns up again in the
// stored entry, and both in the client's arguments. The default expiry lies far ahead.
std::string ticket_for(std::string_view account, std::string_view expires = "2099-01-01T00:00:00Z") {
    return R"({"gameAccountId":")" + std::string(account) +
           R"(","login":"ana1","ticket":"Tk3tTk3tTk3tTk3t","expiresAt":")" + std::string(expires) + R"("})";
}

// The payloads are JSON text, hence the quotes inside each string.
const std::vector<std::string> kAllPhases = {"\"preparing\"", "\"launching\"", "\"settled\""};

TEST_F(Play, WithoutAccountTheClientRunsIsRecordedReadyAndTheWindowHides) {
    load();
    const auto answered = play();
    ASSERT_TRUE(answered.result) << answered.result.error().code;
    // Even a launch that went well answers no sooner than two seconds after the call; the busy
    // launch below keeps the same floor.
    EXPECT_GE(answered.took, 2s);
    EXPECT_EQ(phases(), kAllPhases);
    EXPECT_EQ(app.hidden_windows(), std::vector<std::string>{"main"});
    EXPECT_FALSE(app.exit_code());

    const auto config = stored();
    ASSERT_EQ(config.instances.size(), 1U);
    const models::Instance& entry = config.instances[0];
    // Without an account the entry still gets a key in the shape of an id: 36 characters, of which
    // the first 19 are the fixed zeros and dashes and the other 17 are left open here.
    EXPECT_EQ(entry.gameAccountId.size(), 36U);
    EXPECT_TRUE(entry.gameAccountId.starts_with("00000000-0000-0000-"));
    EXPECT_EQ(entry.login, "");
    EXPECT_TRUE(entry.presenceReady);
    // Process ids are reused, so an entry names its process by pid and creation time together.
    EXPECT_EQ(platform::system_process_table().creation_time(entry.pid), entry.createdAt);

    const auto run = game.wait_for_run(entry.pid);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->arguments.size(), 1U);
    // rfind with position 0 looks at the start only. The prefix has 14 characters, and 64 more
    // follow it.
    EXPECT_EQ(run->arguments[0].rfind("-marlin-guard=", 0), 0U);
    EXPECT_EQ(run->arguments[0].size(), 14U + 64U);

    const auto status = client->manager.launch_registry.snapshot();
    ASSERT_EQ(status.attempts.size(), 1U);
    EXPECT_EQ(status.attempts[0].phase, "started");
    EXPECT_FALSE(status.attempts[0].pending);
}

TEST_F(Play, WithAnAccountTheLowerCasedIdGetsATicketOntoTheCommandLine) {
    server.on("POST", "play", FakeLauncherApi::json(200, ticket_for(kAccountLower)));
    // With closeOnPlay the launcher exits with code 0 after the launch instead of hiding its
    // window.
    load(true);
    const auto answered = play(std::string(kAccountUpper));
    ASSERT_TRUE(answered.result) << answered.result.error().code;
    EXPECT_EQ(app.exit_code(), 0);
    EXPECT_TRUE(app.hidden_windows().empty());

    const auto requests = server.requests("POST", "play");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_NE(requests[0].body.find(kAccountLower), std::string::npos);
    EXPECT_EQ(requests[0].body.find(kAccountUpper), std::string::npos);

    const auto config = stored();
    ASSERT_EQ(config.instances.size(), 1U);
    EXPECT_EQ(config.instances[0].gameAccountId, kAccountLower);
    EXPECT_EQ(config.instances[0].login, "ana1");
    const auto run = game.wait_for_run(config.instances[0].pid);
    ASSERT_TRUE(run);
    // The login, not the account id, goes on the command line, followed by the ticket; the third
    // argument is not looked at here.
    ASSERT_EQ(run->arguments.size(), 3U);
    EXPECT_EQ(run->arguments[0], "account=ana1");
    EXPECT_EQ(run->arguments[1], "parksvih=Im2uRn1fBl1wRv9w");
}

TEST_F(Play, AClientOfTheSameAccountOrLoginStillRunningRefusesTheLaunch) {
    // Not a game client: for the check, a live process with the recorded pid and creation time is
    // enough.
    test_support::SpawnedChild other;
    const auto created = platform::system_process_table().creation_time(other.pid());
    ASSERT_TRUE(created);
    struct Case {
        const char* name;
        models::Instance running;
    };
    // In the second case the account ids differ, and only the login "ana1" in the ticket from the
    // server connects the launch with the running entry.
    const Case cases[] = {
        {"same account", {std::string(kAccountLower), "other", other.pid(), *created, true}},
        {"same login", {"00000000-0000-0000-0000-000000000009", "ana1", other.pid(), *created, true}},
    };
    server.on("POST", "play", FakeLauncherApi::json(200, ticket_for(kAccountLower)));
    for (const Case& c : cases) {
        load(false, {c.running});  // a fresh edition: no cool-down from the case before
        const auto answered = play(std::string(kAccountLower));
        ASSERT_FALSE(answered.result) << c.name;
        EXPECT_EQ(answered.result.error(), ErrorRecord::from_code("GAME_ALREADY_RUNNING")) << c.name;
    }
    EXPECT_TRUE(game.runs().empty());
}

// Expires while the client is being started.
class ExpiringPolicy final : public launches::ElevationPolicy {
public:
    explicit ExpiringPolicy(runtime::FakeWallClock& wall) : wall_(wall) {}
    // Approval is asked for during the start, so moving the clock here puts the expiry after the
    // ticket was accepted and before the start is over: 00:00:00 plus two minutes is 00:02:00,
    // past the 00:01:00 of the ticket.
    bool approve(const std::filesystem::path&) override {
        wall_.advance(std::chrono::minutes(2));
        return true;
    }

private:
    runtime::FakeWallClock& wall_;
};

TEST_F(Play, ATicketThatExpiredDuringTheStartKeepsTheClientRecorded) {
    runtime::FakeWallClock wall;  // 2024-01-01T00:00:00Z
    ExpiringPolicy policy(wall);
    // services holds pointers to these two locals, so both must live until the launch has
    // answered.
    services.start.wall = &wall;
    services.start.elevation = &policy;
    server.on("POST", "play", FakeLauncherApi::json(200, ticket_for(kAccountLower, "2024-01-01T00:01:00Z")));
    load();
    const auto answered = play(std::string(kAccountLower));
    ASSERT_FALSE(answered.result);
    // The error comes although the process is already running. Its entry stays in the file, marked
    // not ready, instead of leaving a client that nothing records.
    EXPECT_EQ(answered.result.error(), ErrorRecord::from_code("TICKET_EXPIRED"));
    const auto config = stored();
    ASSERT_EQ(config.instances.size(), 1U);
    EXPECT_FALSE(config.instances[0].presenceReady);
    EXPECT_TRUE(test_support::runs_stand_in(game, config.instances[0].pid));
}

TEST_F(Play, ABadTicketStartsNothing) {
    server.on("POST", "play", FakeLauncherApi::json(200, std::string(FakeSessionApi::kTicket)));
    load();
    const auto answered = play(std::string(kAccountLower));
    ASSERT_FALSE(answered.result);
    EXPECT_EQ(answered.result.error().code, Code::SERVICE_UNAVAILABLE);
    EXPECT_TRUE(game.runs().empty());
    // The ticket is refused before a client starts, so "launching" is missing, while "settled"
    // still closes the sequence.
    EXPECT_EQ(phases(), (std::vector<std::string>{"\"preparing\"", "\"settled\""}));
}

TEST_F(Play, AnUpdateJobRunningMakesItBusyAfterTheSettle) {
    load();
    test_support::FakeJobRunner runner;
    // The job is held before the thread starts, and play() is called only once it runs, so the two
    // are sure to overlap. The release has to come before join(), which would otherwise wait for
    // ever.
    runner.hold();
    std::thread update([&] { (void)client->manager.update_client(runner, false); });
    runner.wait_until_running();
    const auto answered = play();
    runner.release();
    update.join();
    ASSERT_FALSE(answered.result);
    EXPECT_EQ(answered.result.error(), ErrorRecord::from_code("GAME_LAUNCH_BUSY"));
    EXPECT_GE(answered.took, 2s);
    EXPECT_EQ(phases(), (std::vector<std::string>{"\"preparing\"", "\"settled\""}));
    EXPECT_TRUE(app.hidden_windows().empty());
}

TEST_F(Play, AMalformedAccountIdIsRefusedAtOnceWithoutAnEvent) {
    load();
    // Near misses of kAccountLower: two of the wrong length, one with a "g" where a hexadecimal
    // digit belongs, and one of the right length with a digit in place of the first dash.
    const char* refused[] = {
        "0a1b2c3d-0000-4000-8000-00000000abc",    // 35
        "0a1b2c3d-0000-4000-8000-00000000abcde",  // 37
        "0a1b2c3g-0000-4000-8000-00000000abcd",   // beyond f
        "0a1b2c3d00000-4000-8000-00000000abcd",   // no "-" as the 9th
    };
    for (const char* id : refused) {
        const auto answered = play(std::string(id));
        ASSERT_FALSE(answered.result) << id;
        EXPECT_EQ(answered.result.error(), ErrorRecord::from_code("VALIDATION")) << id;
        // This refusal skips the two-second settle that the busy launch goes through.
        EXPECT_LT(answered.took, scaled(2s)) << id;
    }
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(server.requests("POST", "play").empty());
}

TEST_F(Play, AFileTouchedBetweenTheTwoLooksStopsTheLaunchAndMarksTheUpdater) {
    // The login in SetUp comes before this handler is set, so the count starts with the calls made
    // for this launch.
    int me_calls = 0;
    server.on("GET", "me", [&](const test::RecordedRequest&) {
        // The third check of the session falls between the two looks at
        // the client files.
        if (++me_calls == 3) {
            const std::string ini = game.folder().read("system/l2.ini");
            // The pause gives the rewritten file a later modification time even where file times
            // are coarse.
            std::this_thread::sleep_for(20ms);
            // The length stays the same, so the size alone does not give the change away.
            game.folder().file("system/l2.ini", std::string(ini.size(), 'x'));
        }
        return FakeLauncherApi::json(200, std::string(FakeSessionApi::kMe));
    });
    load();
    const auto answered = play();
    ASSERT_FALSE(answered.result);
    EXPECT_EQ(answered.result.error(), ErrorRecord::from_code("UPDATE_CHANGED"));
    EXPECT_EQ(updater->status.status_snapshot().error, ErrorRecord::from_code("UPDATE_CHANGED"));
    EXPECT_TRUE(game.runs().empty());
}

TEST_F(Play, ThreeLiveClientsAreTheLimitAndAnEndedOneFreesItsSlot) {
    std::vector<models::Instance> running;
    // These are started directly, without play(), so three real clients run before the edition is
    // loaded with their entries. Each gets a key of its own, ending in 0, 1 or 2.
    for (int i = 0; i < 3; ++i) {
        auto files = launches::check_client_files(true, game.path());
        ASSERT_TRUE(files);
        launches::StartRequest request;
        request.files = *files;
        request.launch_key = "00000000-0000-0000-0000-00000000000" + std::to_string(i);
        auto started = launches::start_client_blocking(std::move(request), services.start);
        ASSERT_TRUE(started);
        running.push_back(started->instance);
    }
    load(false, running);
    const auto limited = play();
    ASSERT_FALSE(limited.result);
    EXPECT_EQ(limited.result.error(), ErrorRecord::from_code("GAME_INSTANCE_LIMIT"));

    game.end(running[1].pid);
    // Waits by the launcher's own check of pid and creation time; until that sees the end, the
    // slot could still count as taken.
    ASSERT_TRUE(test_support::eventually(
        [&] { return !launches::process_alive(running[1].createdAt, running[1].pid, launches::AccessDenied::alive); }));
    const auto freed = play();
    ASSERT_TRUE(freed.result) << freed.result.error().code;
    const auto config = stored();
    ASSERT_EQ(config.instances.size(), 3U);
    // The entry of the ended client is gone, the other two keep their order, and the new client is
    // appended.
    EXPECT_EQ(config.instances[0], running[0]);
    EXPECT_EQ(config.instances[1], running[2]);
    EXPECT_TRUE(config.instances[2].presenceReady);
}

TEST_F(Play, AWindowTimeOutKeepsTheRunningClientNotReady) {
    game.set_mode("hidden-window");
    // In this mode the launch has to run into the window limit; one second keeps the test short.
    services.watch = {1s, 250ms};
    load();
    const auto answered = play();
    ASSERT_FALSE(answered.result);
    EXPECT_EQ(answered.result.error(), ErrorRecord::from_code("GAME_WINDOW_TIMEOUT"));
    const auto config = stored();
    ASSERT_EQ(config.instances.size(), 1U);
    EXPECT_FALSE(config.instances[0].presenceReady);
    // A time-out does not end the client: it goes on running and stays recorded, and the launcher
    // neither hides nor exits.
    EXPECT_TRUE(test_support::runs_stand_in(game, config.instances[0].pid));
    EXPECT_TRUE(app.hidden_windows().empty());
    EXPECT_FALSE(app.exit_code());
}

TEST_F(Play, ADroppedLaunchAnswersNothingAndHoldsNothing) {
    game.set_mode("hidden-window");
    load();
    runtime::CancelToken cancel;
    bool answered = false;
    std::thread launch(
        [&] { client->play(app, *session, std::nullopt, services, [&](Result<void>) { answered = true; }, cancel); });
    ASSERT_TRUE(test_support::eventually([&] { return phases().size() == 2; }));  // "launching"
    // Cancelled while the hidden window keeps the launch waiting; join() can return soon only
    // because play() gives up then.
    cancel.cancel();
    launch.join();
    // Either of them still held would stand in the way of the next launch.
    EXPECT_TRUE(client->manager.launch_permit.is_available());
    EXPECT_FALSE(client->manager.config_lock.is_locked());
    const auto status = client->manager.launch_registry.snapshot();
    ASSERT_EQ(status.attempts.size(), 1U);
    EXPECT_FALSE(status.attempts[0].pending);
    EXPECT_EQ(status.attempts[0].phase, "idle");
    // Longer than the two-second settle, so a late answer or a "settled" event would have shown up
    // by the checks below.
    std::this_thread::sleep_for(2500ms);
    EXPECT_FALSE(answered);
    EXPECT_EQ(phases().size(), 2U);
}

}  // namespace
}  // namespace marlin::test_client
