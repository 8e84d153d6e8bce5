/*
 * Reads and sets environment variables of this process and builds the variable list for programs
 * it starts. Each name that set_unless_chosen sets is noted in one list kept for the life of the
 * process, and environment_for_programs leaves the noted names out, so such values stay inside
 * this process. The list has no lock of its own.
 */
#include "core/platform/environment.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

extern char** environ;

namespace marlin::platform {

namespace {

// Names set_unless_chosen set; written before other threads start, only read after.
std::vector<std::string>& set_here() {
    static std::vector<std::string> names;
    return names;
}

bool was_set_here(std::string_view name) {
    return std::find(set_here().begin(), set_here().end(), name) != set_here().end();
}

}  // namespace

std::optional<std::string> env_var(std::string_view name) {
    // getenv needs a terminated name; a name holding NUL cannot be set.
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string key{name};
    const char* value = ::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string{value};
}

EnvLookup process_env() {
    return [](std::string_view name) { return env_var(name); };
}

bool set_unless_chosen(std::string_view name, std::string_view value) {
    // An empty value counts as not chosen: with X= in the environment, a call for X sets it and
    // returns true. A second call then finds a non-empty value and returns false.
    if (const auto chosen = env_var(name); chosen.has_value() && !chosen->empty()) return false;
    // The length 2 is needed: without it the text would end at the NUL, and only '=' would be
    // looked for.
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) return false;
    if (value.find('\0') != std::string_view::npos) return false;
    if (::setenv(std::string{name}.c_str(), std::string{value}.c_str(), 1) != 0) return false;
    if (!was_set_here(name)) set_here().emplace_back(name);
    return true;
}

// The pointers are borrowed from environ, not copied, so the list must be used before the
// environment changes again.
std::vector<char*> environment_for_programs() {
    std::vector<char*> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (!was_set_here(name)) entries.push_back(*entry);
    }
    // The exec family finds the end of the list by this null pointer.
    entries.push_back(nullptr);
    return entries;
}

std::optional<std::string> host_name() {
    char buffer[HOST_NAME_MAX + 2] = {};
    if (::gethostname(buffer, sizeof buffer - 1) == 0) {
        // gethostname does not promise a terminator when the name was cut.
        buffer[sizeof buffer - 1] = '\0';
        if (buffer[0] != '\0') return std::string{buffer};
    }
    struct utsname names{};
    if (::uname(&names) == 0 && names.nodename[0] != '\0') {
        return std::string{names.nodename, ::strnlen(names.nodename, sizeof names.nodename)};
    }
    return std::nullopt;
}

}  // namespace marlin::platform
