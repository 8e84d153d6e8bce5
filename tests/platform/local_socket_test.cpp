/*
 * Checks connecting, interrupting and timed writing on local stream sockets against a listener
 * that never accepts. The kernel completes a connection as soon as it is queued, so a client gets
 * a usable stream whose peer neither reads nor answers. That makes full queues, blocked reads and
 * blocked writes easy to bring about.
 */
#include "core/platform/local_socket.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "core/platform/own_process.hpp"
#include "support/temp_folder.hpp"
#include "support/time_factor.hpp"

namespace marlin::platform {
namespace {

// A socket that listens and never accepts: connections wait in its queue
// and nobody reads what they write.
class SilentListener {
public:
    SilentListener(const std::filesystem::path& path, int backlog) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds; the zeroed address supplies the
        // terminator.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, backlog), 0);
    }
    ~SilentListener() { ::close(fd_); }

private:
    int fd_;
};

TEST(LocalSocket, ConnectsAndTellsThePeersUser) {
    test_support::TempFolder folder;
    SilentListener listener(folder / "s", 4);
    auto stream = system_local_connector()->connect(folder / "s");
    ASSERT_TRUE(stream.has_value());
    // Both ends belong to this process, so the peer's user must be the current one.
    EXPECT_EQ((*stream)->peer_user_id(), current_user_id());
}

TEST(LocalSocket, FailsAtOnceWithoutAListenerOrWithAFullQueue) {
    test_support::TempFolder folder;
    EXPECT_FALSE(system_local_connector()->connect(folder / "missing").has_value());
    // 200 characters do not fit a Unix socket address, whose path field holds 108 bytes on Linux.
    EXPECT_FALSE(system_local_connector()->connect(std::string(200, 'x')).has_value());
    folder.write("file", "");
    EXPECT_FALSE(system_local_connector()->connect(folder / "file").has_value());

    // A backlog of 0 still lets Linux queue a connection, so the loop below connects until one is
    // refused and gives up after 16.
    SilentListener listener(folder / "s", 0);
    // Keeps the accepted streams open so that they go on filling the queue.
    std::vector<std::unique_ptr<LocalStream>> queued;
    bool refused = false;
    for (int i = 0; i < 16 && !refused; ++i) {
        auto stream = system_local_connector()->connect(folder / "s");
        if (stream) queued.push_back(std::move(*stream));
        // Moving the stream's content out leaves has_value() true, so this still tells whether the
        // connection was made.
        refused = !stream.has_value();
    }
    EXPECT_TRUE(refused);
}

TEST(LocalSocket, InterruptEndsAReadWaitingOnAnotherThread) {
    test_support::TempFolder folder;
    SilentListener listener(folder / "s", 4);
    auto stream = system_local_connector()->connect(folder / "s");
    ASSERT_TRUE(stream.has_value());
    // The interrupt may come before the read starts or while it waits. Either way the read must
    // return 0 bytes, and a second interrupt must do no harm.
    std::thread reader([&] {
        char buffer[16];
        const auto n = (*stream)->read_some(buffer);
        EXPECT_TRUE(n.has_value() && *n == 0);
    });
    (*stream)->interrupt();
    (*stream)->interrupt();
    reader.join();
    EXPECT_FALSE((*stream)->write_all("x", std::chrono::milliseconds(100)).has_value());
}

TEST(LocalSocket, AWriteNobodyReadsEndsAtItsLimit) {
    test_support::TempFolder folder;
    SilentListener listener(folder / "s", 4);
    auto stream = system_local_connector()->connect(folder / "s");
    ASSERT_TRUE(stream.has_value());
    // 16 MiB is meant to exceed what the socket buffers take, so the write has to wait for a
    // reader.
    const std::string big(16 << 20, 'x');
    const auto started = std::chrono::steady_clock::now();
    const auto written = (*stream)->write_all(big, std::chrono::milliseconds(200));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(written.has_value());
    // The lower bound shows that the write used its whole limit; the upper one is scaled to allow
    // for slow machines.
    EXPECT_GE(took, std::chrono::milliseconds(200));
    EXPECT_LT(took, test_support::scaled(std::chrono::seconds(5)));
}

}  // namespace
}  // namespace marlin::platform
