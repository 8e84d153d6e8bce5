// A job that dies part of the way (a crash, a kill, a power cut), killed in
// a process of its own at chosen points, and the next run in a fresh
// process: it finishes the client, resumes what was half downloaded, and
// the player's settings are the player's.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/updater/staging_names.hpp"
#include "support/child_test.hpp"
#include "support/eventually.hpp"
#include "support/game_folder.hpp"
#include "support/tcp_switch.hpp"
#include "support/temp_folder.hpp"
#include "tests/real_server/served_client.hpp"

namespace marlin::real_server {
namespace {

using namespace std::chrono_literals;
using test::TcpSwitch;
using test_support::NginxServer;

// What the parent tells the child.
constexpr const char* kPointVariable = "MARLIN_REAL_SERVER_KILL";

constexpr std::string_view kAfterBackup = "after the backup, before any download";
constexpr std::string_view kInsideObject = "inside an object";
constexpr std::string_view kFilesInPlace = "after the files are in place";
constexpr std::string_view kNoKill = "none";

// The stalled connection lets this much of the large object through at
// least.
constexpr std::uintmax_t kPartial = 256 * 1024;

[[noreturn]] void die() {
    std::raise(SIGKILL);
    std::abort();
}

// Looked at while the child still moves finished objects out of the folder:
// a part gone before its size is read is passed over, and does not end the
// walk. Its failed size reads as the largest number there is; taken for a
// size, it stopped the child before the large object's part was on disk.
bool holds_partial_object(const std::filesystem::path& staging) {
    std::error_code walking;
    for (std::filesystem::directory_iterator it(staging, walking), end; !walking && it != end; it.increment(walking)) {
        if (!updater::has_tag(it->path().filename().native(), updater::kPartTag)) continue;
        std::error_code sizing;
        const std::uintmax_t size = it->file_size(sizing);
        if (!sizing && size >= kPartial) return true;
    }
    return false;
}

// The child: one job, which kills itself at its point or, inside an
// object, is killed by the parent once the object's connection stalled.
void run_in_child() {
    const std::string point = environment_value(kPointVariable);
    const ChildJob job = ChildJob::from_environment();
    Launcher::Settings settings = job.settings();
    settings.emit = [point](const models::UpdateStatus& status) {
        if (point == kAfterBackup && status.phase == "downloading") die();
        if (point == kFilesInPlace && status.phase == "installing" && status.downloadState == "complete") die();
    };
    Launcher launcher(std::move(settings));
    const auto result = launcher.update(job.game);
    if (point != kNoKill) FAIL() << "the job ended (" << code_of(result) << ") before " << point;
    EXPECT_EQ(code_of(result), "ok");
}

std::string read_or_none(const test_support::GameFolder& game, std::string_view path) {
    return game.exists(path) ? game.read(path) : "(none)";
}

TEST(KilledJob, TheNextRunInAFreshProcessFinishesTheClientAndKeepsThePlayersSettings) {
    if (test_support::in_child_test()) return run_in_child();
    struct Case {
        std::string_view point;
        // The game's copy of the settings when the job died; none: either.
        std::optional<bool> shipped_settings_in_place;
        bool partial_object;
    };
    const Case cases[] = {
        {kAfterBackup, false, false},
        {kInsideObject, std::nullopt, true},
        {kFilesInPlace, true, false},
    };
    ServedClient served;
    const std::string& shipped_options = served.files().at("system/Option.ini");
    for (const Protocol protocol : {Protocol::http2, Protocol::http1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(to_string(protocol)) + ", killed " + std::string(c.point));
            TcpSwitch line(served.nginx().port(protocol));
            test_support::GameFolder game;
            test_support::TempFolder cache;
            for (const auto& [path, content] : player_settings()) game.file(path, content);
            if (c.partial_object) line.strike_once(TcpSwitch::Fault::stall, kLargeSize / 2);
            auto env = ChildJob{line.port(), NginxServer::ca_file(), served.key_text(), game.path(), cache.path()}
                           .environment();
            env[kPointVariable] = std::string(c.point);

            const std::size_t before = served.logged();
            const auto stalled_with_part = [&] {
                return c.partial_object && line.struck() && holds_partial_object(game.at(updater::kStagingFolderName));
            };
            const auto killed = test_support::run_current_test_in_child(env, 60s, {}, stalled_with_part);
            ASSERT_TRUE(killed.finished);
            ASSERT_EQ(killed.exit_code, 128 + SIGKILL);
            // What the kill left: the player's settings only in the backups
            // once the shipped copies are in place, and half an object.
            for (const auto& [path, content] : player_settings()) {
                const std::string name = path.substr(path.rfind('/') + 1);
                EXPECT_EQ(read_or_none(game, std::string(updater::kPlayerConfigFolder) + "/" + name), content) << path;
            }
            if (c.shipped_settings_in_place) {
                EXPECT_EQ(game.read("system/Option.ini") == shipped_options, *c.shipped_settings_in_place);
            }
            EXPECT_EQ(holds_partial_object(game.at(updater::kStagingFolderName)), c.partial_object);
            EXPECT_EQ(line.struck(), c.partial_object);

            // nginx logs a request once it is done with it, and it is done
            // with the stalled one only once its connection goes: the line
            // drops it, and what the next run asks for is what is logged
            // after that request.
            if (c.partial_object) {
                line.refuse();
                line.reopen();
                ASSERT_TRUE(test_support::eventually([&] { return !served.requests_for(kLargePath, before).empty(); }));
            }
            const std::size_t since = served.logged();
            env[kPointVariable] = std::string(kNoKill);
            const auto next = test_support::run_current_test_in_child(env, 60s);
            ASSERT_TRUE(next.finished);
            EXPECT_EQ(next.exit_code, 0);
            expect_client_with_player_settings(game, served.files());
            if (c.partial_object) {
                ASSERT_TRUE(test_support::eventually([&] { return !served.requests_for(kLargePath, since).empty(); }));
                const auto large = served.requests_for(kLargePath, since);
                ASSERT_EQ(large.size(), 1u);
                EXPECT_NE(large.front().range, "-");
                EXPECT_EQ(large.front().status, 206);
            }
        }
    }
}

}  // namespace
}  // namespace marlin::real_server
