// The command dispatcher: the program's 35 commands by name, each run on
// the main thread inside the dispatcher (the short ones) or as a task.
#pragma once

#include <span>
#include <string_view>

#include "core/framework/invocation.hpp"
#include "core/lib/command_call.hpp"
#include "core/lib/shell.hpp"

namespace marlin::lib {

enum class CommandMode { sync, async };

struct CommandEntry {
    std::string_view name;
    CommandMode mode;
    void (*body)(CommandCall&);
};

std::span<const CommandEntry> command_table();

// Exact, case-sensitive match on the whole name. An unknown name is left
// unanswered for the framework and gives false.
bool invoke_handler(Shell& shell, framework::Invocation& invocation);

class CommandDispatcher final : public framework::Dispatcher {
public:
    explicit CommandDispatcher(Shell& shell) : shell_(shell) {}
    bool invoke(framework::Invocation& invocation) override { return invoke_handler(shell_, invocation); }

private:
    Shell& shell_;
};

}  // namespace marlin::lib
