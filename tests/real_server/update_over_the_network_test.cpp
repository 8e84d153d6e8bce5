// Whole update jobs against nginx, over HTTP/2 and HTTP/1.1, as a player's
// network delivers them: whole, cut part of the way through an object, or
// stalled on a connection that stays open.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/game_folder.hpp"
#include "support/tcp_switch.hpp"
#include "support/temp_folder.hpp"
#include "support/time_factor.hpp"
#include "tests/real_server/served_client.hpp"

namespace marlin::real_server {
namespace {

using namespace std::chrono_literals;
using test::TcpSwitch;
using test_support::NginxServer;

constexpr Protocol kProtocols[] = {Protocol::http2, Protocol::http1};

// One player's machine: a game folder, a launcher and its line to the server.
struct Player {
    Player(ServedClient& served, Protocol protocol, updater::DownloadLimits limits = {})
        : line(served.nginx().port(protocol)),
          launcher({line.port(), NginxServer::ca_file(), served.key_text(), cache.path(), limits, nullptr}) {}

    Result<void> update() { return launcher.update(game.path()); }

    test_support::GameFolder game;
    test_support::TempFolder cache;
    TcpSwitch line;
    Launcher launcher;
};

void expect_installed(const test_support::GameFolder& game, const std::map<std::string, std::string>& files) {
    for (const auto& [path, content] : files) EXPECT_TRUE(game.read(path) == content) << path;
}

// The one request that resumed the large object: a 206 from an offset inside
// it, carrying exactly the rest.
void expect_one_exact_resume(const ServedClient& served, std::size_t since) {
    std::size_t resumed = 0;
    for (const auto& r : served.requests_for(kLargePath, since)) {
        if (r.range == "-") continue;
        ++resumed;
        ASSERT_TRUE(r.range.starts_with("bytes=") && r.range.ends_with("-")) << r.range;
        const std::uint64_t from = std::stoull(r.range.substr(6));
        EXPECT_GT(from, 0u);
        EXPECT_LT(from, kLargeSize);
        EXPECT_EQ(r.status, 206);
        EXPECT_EQ(r.body_bytes, kLargeSize - from);
    }
    EXPECT_EQ(resumed, 1u);
}

std::size_t object_requests(const std::vector<NginxServer::LoggedRequest>& logged) {
    std::size_t n = 0;
    for (const auto& r : logged) n += r.target.find("/files/") != std::string::npos ? 1 : 0;
    return n;
}

TEST(UpdateOverTheNetwork, AFreshInstallThenASecondRunThatDownloadsNothing) {
    ServedClient served;
    for (const Protocol protocol : kProtocols) {
        SCOPED_TRACE(to_string(protocol));
        Player player(served, protocol);
        const std::size_t since = served.logged();

        ASSERT_EQ(code_of(player.update()), "ok");
        expect_installed(player.game, served.files());
        const auto first = served.requests(since);
        EXPECT_EQ(object_requests(first), served.files().size());

        ASSERT_EQ(code_of(player.update()), "ok");
        const auto both = served.requests(since);
        EXPECT_EQ(object_requests(both), served.files().size());
        EXPECT_GT(both.size(), first.size());  // the manifest, fetched again
        for (const auto& r : both) EXPECT_EQ(r.protocol, protocol) << r.target;
    }
}

// The cut points count the connection's bytes from its first, TLS records
// included; each lies inside the large object's body, whichever connection
// carries it.
TEST(UpdateOverTheNetwork, AConnectionCutInsideAnObjectResumesItWithRange) {
    ServedClient served;
    constexpr std::uint64_t kCutPoints[] = {100'001, kLargeSize / 2, kLargeSize - 1'000};
    for (const Protocol protocol : kProtocols) {
        for (const std::uint64_t cut : kCutPoints) {
            SCOPED_TRACE(std::string(to_string(protocol)) + ", cut after " + std::to_string(cut));
            Player player(served, protocol);
            const std::size_t since = served.logged();
            player.line.strike_once(TcpSwitch::Fault::cut, cut);

            ASSERT_EQ(code_of(player.update()), "ok");
            EXPECT_TRUE(player.line.struck());
            expect_installed(player.game, served.files());
            expect_one_exact_resume(served, since);
        }
    }
}

// A connection that goes silent and stays open costs one wait for a chunk:
// the retry goes out on a fresh connection and resumes the object.
TEST(UpdateOverTheNetwork, AStalledConnectionCostsOneTimeOutAndTheRetryResumes) {
    ServedClient served;
    for (const Protocol protocol : kProtocols) {
        SCOPED_TRACE(to_string(protocol));
        updater::DownloadLimits limits;
        limits.chunk_timeout = 500ms;
        limits.head_timeout = test_support::scaled(10s);
        Player player(served, protocol, limits);
        const std::size_t since = served.logged();
        player.line.strike_once(TcpSwitch::Fault::stall, kLargeSize / 2);

        ASSERT_EQ(code_of(player.update()), "ok");
        EXPECT_TRUE(player.line.struck());
        expect_installed(player.game, served.files());
        expect_one_exact_resume(served, since);
    }
}

}  // namespace
}  // namespace marlin::real_server
