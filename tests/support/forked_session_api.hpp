// A FakeSessionApi in a child process of its own, so that what the server
// receives and issues (a password, a code, tokens) reaches this process
// only through the launcher's own requests and answers. Made before this
// process starts threads of its own (the fork copies only the calling
// thread).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "fake_session_api.hpp"

namespace marlin::test_support {

class ForkedSessionApi {
public:
    // `account` runs in the child. The test CA is made first, so both
    // processes use the same one.
    explicit ForkedSessionApi(const std::function<test::FakeSessionApi::Account()>& account);
    ~ForkedSessionApi();
    ForkedSessionApi(const ForkedSessionApi&) = delete;
    ForkedSessionApi& operator=(const ForkedSessionApi&) = delete;

    // The server's base address, as FakeLauncherApi::base() gives it.
    const std::string& base() const noexcept { return base_; }

private:
    pid_t child_ = -1;
    int keep_alive_ = -1;
    std::string base_;
};

}  // namespace marlin::test_support
