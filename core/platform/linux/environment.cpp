#include "core/platform/environment.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

namespace marlin::platform {

std::optional<std::string> env_var(std::string_view name) {
    // getenv needs a terminated name; a name holding NUL cannot be set.
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string key{name};
    const char* value = ::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string{value};
}

EnvLookup process_env() { return [](std::string_view name) { return env_var(name); }; }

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
