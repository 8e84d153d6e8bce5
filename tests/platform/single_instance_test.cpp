// One launcher per user: the lock, the hand-over to the running one and
// the folder it lives in.
#include "core/platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <mutex>

#include "support/eventually.hpp"
#include "support/temp_folder.hpp"

namespace marlin::platform {
namespace {

using test_support::eventually;
using test_support::TempFolder;

TEST(SingleInstance, ALaterClaimHandsItsMessageToTheFirst) {
    TempFolder temp;
    const auto folder = temp / "instance";
    auto first = claim_single_instance(folder, "first");
    ASSERT_TRUE(first.has_value());
    // A claim that succeeds holds one of two things: the server, for the first instance, or
    // HandedOver, for one whose message went to it.
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(*first));
    std::mutex mutex;
    std::vector<std::string> received;
    // The callback and the polling below share the list, so both take the mutex.
    std::get<std::unique_ptr<InstanceServer>>(*first)->serve([&](std::string message) {
        std::lock_guard lock(mutex);
        received.push_back(std::move(message));
    });

    // The length is given because the text holds NUL bytes, at which a plain C string would end: 7
    // + 1 + 6 + 1 = 15, the last NUL included.
    const std::string message("program\0--flag\0", 15);
    auto second = claim_single_instance(folder, message);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return received.size() == 1;
    }));
    EXPECT_EQ(received[0], message);

    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the folder made by the claim
    // is open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstance, APeerOfAnotherUserIsDroppedUnread) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to start a process as another user";
    TempFolder temp;
    const auto folder = temp / "instance";
    auto first = claim_single_instance(folder, "");
    ASSERT_TRUE(first && std::holds_alternative<std::unique_ptr<InstanceServer>>(*first));
    std::mutex mutex;
    std::vector<std::string> received;
    std::get<std::unique_ptr<InstanceServer>>(*first)->serve([&](std::string message) {
        std::lock_guard lock(mutex);
        received.push_back(std::move(message));
    });
    // Let the stranger reach the socket at all.
    ::chmod(temp.path().c_str(), 0755);
    ::chmod(folder.c_str(), 0755);
    ::chmod((folder / "instance.sock").c_str(), 0777);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group. The exit codes 2 and 3 tell a failed switch from a failed connect.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying one byte less than the array keeps the last zero of address{}, so the path stays
        // terminated at any length.
        std::strncpy(address.sun_path, (folder / "instance.sock").c_str(), sizeof(address.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(3);
        // The first may already have dropped us: no SIGPIPE for that.
        (void)!::send(fd, "stranger", 8, MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        // Blocks until the server side answers or closes, so the parent's waitpid returns only
        // once this connection has been dealt with.
        char byte;
        (void)!::read(fd, &byte, 1);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ::chmod(folder.c_str(), 0700);
    // The folder is back at 0700 by now, as a claim refuses one that others may enter. This
    // message follows the stranger's, so when it arrives the list also shows whether "stranger"
    // was passed on before it.
    auto own = claim_single_instance(folder, "own");
    ASSERT_TRUE(own && std::holds_alternative<HandedOver>(*own));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return !received.empty();
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(received, std::vector<std::string>{"own"});
}

TEST(SingleInstance, TheFirstRemovesItsSocketAndTheNextTakesOverOneLeftByAKilledInstance) {
    TempFolder temp;
    const auto folder = temp / "instance";
    {
        // The server lives in this block only: its destruction at the end is what removes the
        // socket file.
        auto first = claim_single_instance(folder, "");
        ASSERT_TRUE(first && std::holds_alternative<std::unique_ptr<InstanceServer>>(*first));
        std::get<std::unique_ptr<InstanceServer>>(*first)->serve([](std::string) {});
    }
    // symlink_status does not follow links, so a dangling link under that name would count as left
    // behind too.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / "instance.sock")));

    // An instance that was killed leaves its socket bound to nobody.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (folder / "instance.sock").c_str(), sizeof(address.sun_path) - 1);
    // bind creates the socket file and close does not remove it, so the path stays while nobody
    // listens.
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);
    auto next = claim_single_instance(folder, "");
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceServer>>(*next));
}

TEST(SingleInstance, AFolderOthersMayEnterIsRefused) {
    TempFolder temp;
    const auto folder = temp / "open";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    EXPECT_FALSE(claim_single_instance(folder, "").has_value());
    // A plain file where the folder should be is refused as well.
    temp.write("file", "x");
    EXPECT_FALSE(claim_single_instance(temp / "file", "").has_value());
}

}  // namespace
}  // namespace marlin::platform
