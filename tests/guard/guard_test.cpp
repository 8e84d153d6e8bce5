/*
 * Drives a session's socket from both ends: start opens a Unix socket named after a token, a
 * client connects to it, and confirm accepts that client only if its process id is the expected
 * one. The test process is itself the client, so passing its own id makes confirm succeed and
 * passing a spawned child's id makes it fail. Sessions clean up in their destructor or in release,
 * and several tests then look on disk for what was left. Where a test inspects the error of a
 * failure, it expects the GAME_GUARD record.
 */
#include "core/game/guard/guard.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/game/guard/guard_protocol.hpp"
#include "core/game/guard/guard_token.hpp"
#include "support/spawned_child.hpp"
#include "support/stand_in_game.hpp"
#include "support/time_factor.hpp"

namespace marlin::guard {
namespace {

using namespace std::chrono_literals;
using test_support::scaled;

// Repeats one byte, so two starts given the same instance draw the same token and compete for one
// socket name. With fails set, every call reports an error and leaves the buffer untouched.
class FixedRandom final : public platform::RandomSource {
public:
    explicit FixedRandom(std::uint8_t byte, bool fails = false) : byte_(byte), fails_(fails) {}
    platform::OsResult<void> fill(std::span<std::uint8_t> out) noexcept override {
        if (fails_) return platform::os_fail(platform::ErrorKind::other, "no randomness");
        std::fill(out.begin(), out.end(), byte_);
        return {};
    }

private:
    std::uint8_t byte_;
    bool fails_;
};

// The handshake limit of the tests that are not about it grows with the
// test time factor.
GuardSettings settings(std::chrono::seconds timeout = std::chrono::duration_cast<std::chrono::seconds>(scaled(5s))) {
    // The default limit is cut to whole seconds by the cast: a scaled limit of 7.5 s would become
    // 7 s.
    return {test_support::runtime_folder(), timeout};
}

// Connects to `socket` from this test process; -1 when refused.
int connect_to(const std::filesystem::path& socket) {
    // sun_path holds about a hundred bytes, which a long folder plus a 64-digit token can exceed.
    // Going through /proc/self/fd keeps the path short, so the descriptor has to stay open until
    // connect has resolved it. If the folder cannot be opened, the path names descriptor -1 and
    // the connect fails.
    const int folder = ::open(socket.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + socket.filename().string();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(folder);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and closes it.
    return fd;
}

// Does not follow links, so a dangling link still counts as present. An error other than "not
// found" counts as present too.
bool present(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

TEST(GuardToken, IsSixtyFourLowerCaseDigitsHighHalfFirst) {
    // The two halves of 0xa5 differ, so writing the low half first would give "5a" and fail. Its
    // letter shows the case.
    FixedRandom random(0xa5);
    const auto token = new_token(random);
    ASSERT_TRUE(token);
    std::string expected;
    for (int i = 0; i < 32; ++i) expected += "a5";
    EXPECT_EQ(token->view(), expected);
    FixedRandom failing(0, true);
    const auto failed = new_token(failing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), ErrorRecord::from_code("GAME_GUARD"));
}

TEST(Guard, SocketCarriesTheTokenInAPrivateFolderAndGoesWithTheSession) {
    std::filesystem::path socket;
    {
        auto session = start(settings());
        ASSERT_TRUE(session);
        socket = session->socket_path();
        EXPECT_EQ(socket.filename().string(), std::string(kSocketPrefix) + std::string(session->token().view()));
        EXPECT_EQ(socket.parent_path(), test_support::runtime_folder() / kSocketFolder);
        EXPECT_TRUE(std::filesystem::is_socket(socket));
        struct stat info{};
        ASSERT_EQ(::stat(socket.parent_path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700U);

        auto second = start(settings());
        ASSERT_TRUE(second);
        EXPECT_NE(second->token(), session->token());
        EXPECT_NE(second->socket_path(), socket);
    }
    EXPECT_FALSE(present(socket));
    // Also covers the second session, whose path was not kept.
    EXPECT_TRUE(test_support::guard_socket_names().empty());
}

TEST(Guard, TakenNameFailsAndIsLeftAlone) {
    FixedRandom random(0x11);
    auto first = start(settings(), random);
    ASSERT_TRUE(first);
    const auto taken = start(settings(), random);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), ErrorRecord::from_code("GAME_GUARD"));
    // The failed start must not remove the first session's socket while cleaning up after itself.
    EXPECT_TRUE(std::filesystem::is_socket(first->socket_path()));
    const auto path = first->socket_path();
    first->release();
    EXPECT_FALSE(present(path));

    // A plain file of that name is not removed to make room either.
    std::ofstream(path) << "someone else's";
    EXPECT_FALSE(start(settings(), random));
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    std::filesystem::remove(path);
}

TEST(Guard, RefusesAFolderOthersMayEnter) {
    const auto folder = test_support::runtime_folder() / kSocketFolder;
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const auto refused = start(settings());
    // The mode is restored before any further assertion, because a fatal one would leave the test
    // with the folder still at 0755.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ErrorRecord::from_code("GAME_GUARD"));
    EXPECT_TRUE(start(settings()));
}

TEST(Guard, NoRuntimeFolderOrNoRandomnessOpensNothing) {
    EXPECT_FALSE(start(GuardSettings{{}, 5s}));
    FixedRandom failing(0, true);
    EXPECT_FALSE(start(settings(), failing));
    EXPECT_TRUE(test_support::guard_socket_names().empty());
}

TEST(Guard, AnotherProcessConnectingFirstFailsAndTheSocketIsNotOfferedAgain) {
    test_support::SpawnedChild started;  // the "started" process, which never connects
    auto session = start(settings());
    ASSERT_TRUE(session);
    // Connecting works before confirm is called, so the socket already listens when start returns.
    const int intruder = connect_to(session->socket_path());
    ASSERT_GE(intruder, 0);
    const auto verdict = confirm(*session, started.pid());
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error(), ErrorRecord::from_code("GAME_GUARD"));
    // Nothing was sent to the intruder: the connection just ends.
    std::uint8_t byte = 0;
    // End of stream gives 0 and a reset gives -1; a result of 1 would mean a byte was sent.
    EXPECT_LE(::read(intruder, &byte, 1), 0);
    ::close(intruder);
    EXPECT_EQ(connect_to(session->socket_path()), -1);
}

TEST(Guard, ThePeerThatIsTheStartedProcessCompletesTheExchange) {
    auto session = start(settings());
    ASSERT_TRUE(session);
    const int peer = connect_to(session->socket_path());
    ASSERT_GE(peer, 0);
    // The answer needs its own thread, because confirm occupies this one until the exchange is
    // over.
    std::thread answer([peer] {
        std::uint8_t mode = 0;
        if (::read(peer, &mode, 1) == 1 && mode == kModeNoPayload) {
            const std::uint8_t ack = kAcknowledgement;
            (void)::write(peer, &ack, 1);
        }
    });
    // This process connected, so its own id is the one that passes.
    EXPECT_TRUE(confirm(*session, static_cast<std::uint32_t>(::getpid())));
    // Joined before the close, so the thread cannot use a closed descriptor.
    answer.join();
    ::close(peer);
    // The id goes over once.
    const auto again = confirm(*session, static_cast<std::uint32_t>(::getpid()));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), ErrorRecord::from_code("GAME_GUARD"));
}

TEST(Guard, NoConnectionFailsOnceTheTimeOutHasPassed) {
    auto session = start(settings(1s));
    ASSERT_TRUE(session);
    // Taken after start, so the full second has to be counted from confirm and not from the
    // opening of the socket. Only the upper bound is scaled for slow machines.
    const auto begun = std::chrono::steady_clock::now();
    const auto verdict = confirm(*session, static_cast<std::uint32_t>(::getpid()));
    const auto took = std::chrono::steady_clock::now() - begun;
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error(), ErrorRecord::from_code("GAME_GUARD"));
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, scaled(10s));
}

TEST(Guard, ReleaseStopsAWaitingTaskAtOnce) {
    // The limit is far above the bound checked below, so a release that waited for it to run out
    // would fail the test.
    auto session = start(settings(600s));
    ASSERT_TRUE(session);
    const auto path = session->socket_path();
    const auto begun = std::chrono::steady_clock::now();
    session->release();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, scaled(5s));
    EXPECT_FALSE(present(path));
}

}  // namespace
}  // namespace marlin::guard
