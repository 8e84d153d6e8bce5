#include "core/game/launches/client_start.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/game/guard/guard_protocol.hpp"
#include "core/game/launches/command_line.hpp"
#include "core/runtime/fake_clock.hpp"
#include "support/eventually.hpp"
#include "support/stand_in_game.hpp"
#include "support/time_factor.hpp"

namespace marlin::launches {
namespace {

using namespace std::chrono_literals;
using test_support::StandInGame;

// Differs from the launch key in request(), so a test can tell which of the two ended up in the
// instance.
constexpr std::string_view kAccount = "0a1b2c3d-0000-4000-8000-00000000abcd";
// 2024-01-01T00:00:00Z, the fake wall clock's start.
constexpr std::int64_t kWallStart = 1'704'067'200'000'000'000;

// Answers as the test wishes and keeps the path it was asked about. The hook runs inside the
// start, at the moment of approval, which lets a test change the clock halfway through.
class RecordingPolicy final : public ElevationPolicy {
public:
    bool approve(const std::filesystem::path& executable) override {
        asked = executable;
        if (on_approve) on_approve();
        return answer;
    }
    bool answer = true;
    std::function<void()> on_approve;
    std::filesystem::path asked;
};

class ClientStart : public ::testing::Test {
protected:
    StartRequest request() {
        StartRequest made;
        auto files = check_client_files(true, game.path());
        EXPECT_TRUE(files);
        // A failed check is noted without stopping, because the fatal assertions of GoogleTest
        // cannot be used in a function that returns a value.
        if (files) made.files = *files;
        // Without a ticket this key is reported as the account id of the instance.
        made.launch_key = "00000000-0000-0000-17a6-101701650000";
        return made;
    }

    // The guard's limit, for the starts that are not about it, grows with the
    // test time factor.
    StartServices services(
        std::chrono::seconds timeout = std::chrono::duration_cast<std::chrono::seconds>(test_support::scaled(20s))) {
        StartServices made;
        // The limit is given in whole seconds, hence the cast in the default argument.
        made.guard = {test_support::runtime_folder(), timeout};
        // Policy and clock are borrowed by pointer from the fixture, so changes a test makes to
        // them later still reach a start that uses these services.
        made.elevation = &policy;
        made.wall = &wall;
        return made;
    }

    // The default expiry is one minute after the start of the fake wall clock, so the ticket is
    // valid unless a test moves the clock or passes another time.
    static models::PlayTicket ticket(std::string expires = "2024-01-01T00:01:00Z") {
        models::PlayTicket made;
        made.gameAccountId = std::string(kAccount);
        made.login = "player01";
        made.ticket = models::SecretText("AbBsCiHt73330084");
        made.expiresAt = std::move(expires);
        return made;
    }

    // Nothing of a start may stay behind: no socket, no zombie.
    void TearDown() override {
        // Checked before the clients are ended: the socket has to be gone while a client is still
        // running, not merely because it stopped.
        EXPECT_TRUE(test_support::guard_socket_names().empty());
        game.end_all();
        // Ended children may be reaped a moment later, so this polls instead of looking once.
        EXPECT_TRUE(test_support::eventually([] { return test_support::zombie_children().empty(); }));
    }

    StandInGame game;
    RecordingPolicy policy;
    runtime::FakeWallClock wall{kWallStart};
};

// The token differs from start to start, so only its shape is checked: the switch, then exactly 64
// lower-case hexadecimal digits. One digit fewer or an upper-case letter fails.
bool is_token_switch(const std::string& word) {
    if (!word.starts_with(guard::kGuardSwitch)) return false;
    const std::string token = word.substr(guard::kGuardSwitch.size());
    return token.size() == 64 && token.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(ClientStart, WithoutTicketTheClientGetsOnlyTheGuardSwitchInItsOwnFolder) {
    // Some library of the launcher's may have opened a descriptor without
    // close-on-exec.
    const int careless = ::open("/dev/null", O_RDONLY);
    const auto started = start_client_blocking(request(), services());
    ::close(careless);
    ASSERT_TRUE(started) << started.error().code;
    const models::Instance& client = started->instance;
    EXPECT_EQ(client.gameAccountId, "00000000-0000-0000-17a6-101701650000");
    EXPECT_EQ(client.login, "");
    EXPECT_FALSE(client.presenceReady);
    EXPECT_FALSE(started->ticketExpired);
    // Process ids are reused, so the creation time is what ties the record to this very process.
    // It must equal what the process table says.
    EXPECT_EQ(client.createdAt, platform::system_process_table().creation_time(client.pid));
    EXPECT_EQ(policy.asked, game.system_folder() / "l2.exe");

    const auto run = game.wait_for_run(client.pid);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->arguments.size(), 1U);
    EXPECT_TRUE(is_token_switch(run->arguments[0])) << run->arguments[0];
    EXPECT_EQ(std::filesystem::path(run->cwd), std::filesystem::canonical(game.system_folder()));
    // Not the guard's socket, not the process descriptor, nothing.
    EXPECT_TRUE(run->inherited.empty());
    // It answered the handshake and runs on after the start.
    EXPECT_TRUE(test_support::runs_stand_in(game, client.pid));
}

TEST_F(ClientStart, WithTicketTheClientGetsThreeWordsAndTheTicketLeavesItsCommandLine) {
    StartRequest made = request();
    made.ticket = ticket();
    const auto started = start_client_blocking(std::move(made), services());
    ASSERT_TRUE(started) << started.error().code;
    EXPECT_EQ(started->instance.gameAccountId, kAccount);
    EXPECT_EQ(started->instance.login, "player01");
    EXPECT_FALSE(started->ticketExpired);

    const auto run = game.wait_for_run(started->instance.pid);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->arguments.size(), 3U);
    EXPECT_EQ(run->arguments[0], "account=player01");
    EXPECT_EQ(run->arguments[1], "password=AbBsCiHt73330084");
    EXPECT_TRUE(is_token_switch(run->arguments[2]));
    // The run record above still has the password as the client received it. The command line is
    // read from the live process afterwards and must no longer contain it.
    EXPECT_EQ(test_support::proc_cmdline(started->instance.pid).find("AbBsCiHt73330084"), std::string::npos);
}

TEST(CommandLine, WordsJoinToTheClientsParameterTexts) {
    const std::string token(64, 'f');
    // Joins with single spaces, so the order and the exact spelling of the words are compared in
    // one go.
    const auto join = [](const std::vector<SecretString>& words) {
        std::string text;
        for (const auto& word : words) text += (text.empty() ? "" : " ") + std::string(word.data(), word.size());
        return text;
    };
    EXPECT_EQ(join(client_arguments(token)), "-marlin-guard=" + token);
    EXPECT_EQ(join(client_arguments("ab12", "T0k3nT0k3nT0k3n1", token)),
              "account=ab12 password=T0k3nT0k3nT0k3n1 -marlin-guard=" + token);
    auto words = client_arguments("ab12", "T0k3nT0k3nT0k3n1", token);
    // The words are wiped in place once they are no longer needed. None may keep any of the login,
    // the password or the token.
    wipe_arguments(words);
    for (const auto& word : words) EXPECT_TRUE(word.empty());
}

TEST_F(ClientStart, EveryGuardFailureKillsTheClient) {
    const char* modes[] = {"wrong-ack", "echo", "close-early", "no-connect", "child-connects"};
    for (const char* mode : modes) {
        game.set_mode(mode);
        // Runs add up over the modes, so each mode is compared with the count before it. One more
        // run shows that the client really was started and the failure came afterwards.
        const auto before = game.runs().size();
        // A client that never completes the handshake costs the whole limit, so these starts use a
        // short one.
        const auto started = start_client_blocking(request(), services(2s));
        ASSERT_FALSE(started) << mode;
        EXPECT_EQ(started.error(), ErrorRecord::from_code("GAME_GUARD")) << mode;
        EXPECT_TRUE(test_support::guard_socket_names().empty()) << mode;
        const auto runs = game.runs();
        ASSERT_EQ(runs.size(), before + 1) << mode;
        // Looks at once, without polling: the client must already be gone when the start returns.
        // Clients of earlier modes are checked again as well.
        for (const auto& run : runs) EXPECT_FALSE(test_support::runs_stand_in(game, run.pid)) << mode;
    }
}

TEST_F(ClientStart, FailuresBeforeTheStartStartNothing) {
    struct Case {
        const char* name;
        std::function<void(StartRequest&, StartServices&)> change;
        Code code;
    };
    // Static, so that the lambda in the table can use it without capturing it. Its fill always
    // fails, and then no guard token can be made.
    static class NoRandom final : public platform::RandomSource {
        platform::OsResult<void> fill(std::span<std::uint8_t>) noexcept override {
            return platform::os_fail(platform::ErrorKind::other, "none");
        }
    } no_random;
    // The expired ticket names exactly the instant at which the fake clock stands, so a ticket has
    // expired at its expiry time and not only after it. An expiry that cannot be read gives a
    // different code.
    const Case cases[] = {
        {"declined", [this](auto&, auto&) { policy.answer = false; }, Code::GAME_UAC_CANCELLED},
        {"no randomness", [](auto&, auto& s) { s.random = &no_random; }, Code::GAME_GUARD},
        {"no runtime folder", [](auto&, auto& s) { s.guard.runtime_folder.clear(); }, Code::GAME_GUARD},
        {"expired ticket", [](auto& r, auto&) { r.ticket = ticket("2024-01-01T00:00:00Z"); }, Code::TICKET_EXPIRED},
        {"unreadable expiry", [](auto& r, auto&) { r.ticket = ticket("tomorrow"); }, Code::SERVICE_UNAVAILABLE},
        {"bad guard data",
         [](auto& r, auto&) {
             // An otherwise valid ticket, so the refusal can come only from the guard data
             // attached below.
             r.ticket = ticket();
             r.ticket->guard = models::GuardBootstrap{"http://guard.example/guard", models::SecretText("g1|x"),
                                                      "2024-01-01T00:01:00Z"};
         },
         Code::SERVICE_UNAVAILABLE},
        {"missing program", [](auto& r, auto&) { r.files.executable = r.files.working_folder / "missing.exe"; },
         Code::GAME_START_FAILED},
    };
    for (const Case& c : cases) {
        // The declined case leaves the answer at false, and every later case would then fail with
        // its code.
        policy.answer = true;
        StartRequest made = request();
        StartServices with = services();
        // Each case changes its own fresh request and services, so the faults do not add up.
        c.change(made, with);
        const auto started = start_client_blocking(std::move(made), with);
        ASSERT_FALSE(started) << c.name;
        EXPECT_EQ(started.error().code, c.code) << c.name;
        EXPECT_TRUE(game.runs().empty()) << c.name;
        EXPECT_TRUE(test_support::guard_socket_names().empty()) << c.name;
    }
}

TEST_F(ClientStart, ATicketExpiringDuringTheStartStillStartsAndIsFlagged) {
    // The ticket expires one minute after the clock's start. It is still valid when the start
    // begins, and the approval then moves the clock to two minutes, past the expiry. The start
    // goes on and only sets the flag.
    policy.on_approve = [this] { wall.advance(2min); };
    StartRequest made = request();
    made.ticket = ticket();
    const auto started = start_client_blocking(std::move(made), services());
    ASSERT_TRUE(started) << started.error().code;
    EXPECT_TRUE(started->ticketExpired);
    EXPECT_TRUE(test_support::runs_stand_in(game, started->instance.pid));
}

TEST_F(ClientStart, AClientThatEndsRightAfterTheHandshakeIsNotReportedAsStarted) {
    game.set_mode("exit-after-ack");
    const auto started = start_client_blocking(request(), services());
    // It may still run when its creation time is read; then the window
    // watch notices the end.
    if (!started) {
        // The handshake itself succeeded, so an early end counts as a failed start and not as a
        // guard failure.
        EXPECT_EQ(started.error(), ErrorRecord::from_code("GAME_START_FAILED"));
    } else {
        EXPECT_TRUE(
            test_support::eventually([&] { return !test_support::runs_stand_in(game, started->instance.pid); }));
    }
}

}  // namespace
}  // namespace marlin::launches
