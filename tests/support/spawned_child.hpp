// A real child process for tests of the process checks: a long sleep that
// the test can end, leave unreaped, and reap.
#pragma once

#include <cstdint>

namespace marlin::test_support {

class SpawnedChild {
public:
    // Starts "/bin/sleep 600", or `program` (a copy of sleep) with the same
    // argument; the test fails (and pid() is 0) when it cannot be started.
    explicit SpawnedChild(const char* program = "/bin/sleep");
    // Kills and reaps the child when the test has not.
    ~SpawnedChild();
    SpawnedChild(const SpawnedChild&) = delete;
    SpawnedChild& operator=(const SpawnedChild&) = delete;

    std::uint32_t pid() const noexcept { return pid_; }

    // Kills the child and waits until it has exited, without reaping it:
    // it stays a zombie that still holds its id.
    void kill_and_wait_exit();
    // True while the child has exited and nobody has reaped it yet.
    bool is_unreaped_zombie() const;
    // Kills (when needed) and reaps the child; its id may then be reused.
    void reap();

private:
    std::uint32_t pid_ = 0;
    bool reaped_ = false;
};

}  // namespace marlin::test_support
