// Process environment and machine names, as the layers above read them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlin::platform {

// Looks up one environment variable: its bytes, or none when it is not set.
// Services take one of these so that tests can hand in their own variables.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The variable in this process's environment (a set but empty variable is
// an empty text, not none).
std::optional<std::string> env_var(std::string_view name);

// An EnvLookup over this process's environment.
EnvLookup process_env();

// Sets a variable in this process's environment, which the processes it
// starts afterwards inherit, unless the user has set it already (an empty
// value counts as not set). True when it was set here. Call it before any
// other thread starts: a change of the environment is not safe beside a
// thread that reads it.
bool set_unless_chosen(std::string_view name, std::string_view value);

// This process's environment for a program it starts, ending in a null
// pointer: the variables set_unless_chosen set here were chosen for the web
// engine's processes (which take this process's environment as it is), and
// are left out, so that a game client, an installer or a browser never runs
// under them. A value the user set stays. The pointers are into this
// process's environment: use them before it changes.
std::vector<char*> environment_for_programs();

// The machine's host name as the kernel reports it (bytes as they are),
// or none when it cannot be read or is empty.
std::optional<std::string> host_name();

}  // namespace marlin::platform
