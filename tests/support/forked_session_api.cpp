/*
 * Runs a session server in a forked child and ties its life to this object through two pipes. The
 * first carries the base address to the parent, which reads until the child closes its end; the
 * second carries no data, and its closing tells the child to stop.
 */
#include "forked_session_api.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace marlin::test_support {

ForkedSessionApi::ForkedSessionApi(const std::function<test::FakeSessionApi::Account()>& account) {
    (void)test::FakeLauncherApi::ca_file();
    int address[2];
    int alive[2];
    if (::pipe2(address, O_CLOEXEC) != 0 || ::pipe2(alive, O_CLOEXEC) != 0) {
        throw std::runtime_error("forked session API: no pipe");
    }
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("forked session API: no child");
    if (child_ == 0) {
        ::close(address[0]);
        ::close(alive[1]);
        {
            test::FakeSessionApi api(account());
            const std::string base = api.base();
            (void)::write(address[1], base.data(), base.size());
            ::close(address[1]);
            // Serves until the parent closes its end (or ends).
            char byte;
            while (::read(alive[0], &byte, 1) > 0) {
            }
        }
        ::_exit(0);
    }
    ::close(address[1]);
    ::close(alive[0]);
    keep_alive_ = alive[1];
    char buffer[256];
    ssize_t got;
    while ((got = ::read(address[0], buffer, sizeof buffer)) > 0) base_.append(buffer, static_cast<std::size_t>(got));
    ::close(address[0]);
    // An empty address means the child closed the pipe or ended without writing one.
    if (base_.empty()) throw std::runtime_error("forked session API: the server did not start");
}

ForkedSessionApi::~ForkedSessionApi() {
    // Must come before the wait: the child leaves its read loop only at end of file, so waiting
    // first would hang.
    if (keep_alive_ >= 0) ::close(keep_alive_);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
}

}  // namespace marlin::test_support
