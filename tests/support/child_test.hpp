// Runs the current test again in a fresh child process, for checks that
// need a process of their own (another environment, a fresh D-Bus state).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace marlin::test_support {

// True inside the child started by run_current_test_in_child.
bool in_child_test();

struct ChildOutcome {
    bool finished = false;  // false: killed after the time bound
    int exit_code = -1;     // the child's exit code when it exited normally
    std::chrono::milliseconds took{0};
};

// Runs this test binary with a filter of only the current test, with the
// environment changed by `env` (an empty value unsets the variable) and
// MARLIN_CHILD_TEST=1. `prefix` goes before the binary on the command line
// (for example {"dbus-run-session", "--"}); it is looked up on PATH. The
// child is killed when it runs longer than `bound` (times the test time factor).
// `kill_when`, when given, is asked every few milliseconds while the child
// runs; once it answers true the child is killed with SIGKILL there and
// then, which counts as finished (exit code 128 + SIGKILL).
ChildOutcome run_current_test_in_child(const std::map<std::string, std::string>& env, std::chrono::milliseconds bound,
                                       const std::vector<std::string>& prefix = {},
                                       const std::function<bool()>& kill_when = {});

}  // namespace marlin::test_support
