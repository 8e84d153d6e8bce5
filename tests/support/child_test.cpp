/*
 * Runs the current test again in a separate process, with a changed environment and a time limit,
 * and reports how it ended. The child is the same binary with a filter for that one test, and an
 * environment variable tells the test which side it is on. The parent waits on a pidfd so that it
 * can stop at the deadline or on a caller's condition, then reaps the child.
 */
#include "child_test.hpp"
#include "time_factor.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace marlin::test_support {

bool in_child_test() {
    const char* value = std::getenv("MARLIN_CHILD_TEST");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

ChildOutcome run_current_test_in_child(const std::map<std::string, std::string>& env, std::chrono::milliseconds bound,
                                       const std::vector<std::string>& prefix, const std::function<bool()>& kill_when) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> args = prefix;
    args.push_back("/proc/self/exe");
    // Selects just the calling test: suite A and test B give --gtest_filter=A.B.
    args.push_back(std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name());

    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env) {
        // An empty value removes the variable from the child instead of setting it to nothing.
        if (value.empty()) {
            vars.erase(name);
        } else {
            vars[name] = value;
        }
    }
    // Set last, so the caller's map cannot override it. Without it the child would start a child
    // of its own.
    vars["MARLIN_CHILD_TEST"] = "1";

    std::vector<std::string> env_texts;
    for (const auto& [name, value] : vars) env_texts.push_back(name + "=" + value);
    // These hold pointers into args and env_texts, so neither vector may change until the spawn is
    // done.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_texts) envp.push_back(e.data());
    envp.push_back(nullptr);

    // /proc/self/exe must name this binary, not the prefix program.
    std::string self(4096, '\0');
    // readlink adds no NUL and returns the length, hence the resize below.
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0) return {};
    self.resize(static_cast<std::size_t>(n));
    // The program follows the prefix: with two prefix words it is argv[2].
    argv[prefix.size()] = self.data();

    const auto started = std::chrono::steady_clock::now();
    pid_t pid = -1;
    // A process group of its own, so that a child that outlives the bound
    // is killed together with whatever it started.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = ::posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), envp.data());
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return {};

    ChildOutcome outcome;
    // A pidfd becomes readable when the process exits, which lets poll wait with a timeout. If the
    // call fails, the plain waitpid below does the waiting.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        const auto deadline = started + scaled(bound);
        pollfd waiting{pidfd, POLLIN, 0};
        int ready;
        for (;;) {
            // Rounded up so that a last fraction of a millisecond is slept, not spun through. A
            // negative time is raised to 0 below, because poll takes a negative timeout as "wait
            // forever".
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // With a condition to watch, poll wakes at least every 5 ms to check it.
            const auto step = kill_when ? std::min(left, std::chrono::milliseconds(5)) : left;
            ready = ::poll(&waiting, 1, static_cast<int>(std::max(step.count(), std::int64_t{0})));
            if (ready < 0 && errno == EINTR) continue;
            if (ready != 0 || std::chrono::steady_clock::now() >= deadline) break;
            if (kill_when && kill_when()) {
                ::kill(-pid, SIGKILL);
                // Marks this as an ended child, not a timeout, so its status is collected below.
                ready = 1;
                break;
            }
        }
        ::close(pidfd);
        // Out of time: the negative pid kills the whole group, and waitpid then reaps the child.
        if (ready == 0) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            outcome.took =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            return outcome;
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    outcome.finished = true;
    // A signal is reported as in a shell: SIGKILL, 9, gives 137.
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

}  // namespace marlin::test_support
