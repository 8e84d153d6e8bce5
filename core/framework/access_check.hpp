// The access check every call from a page passes before anything runs: the
// calling window's label and the page it shows must hold a grant of the
// authority for the command's name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/config/permissions.hpp"

namespace marlin::framework {

struct Caller {
    // The label of the window whose view sent the call.
    std::string_view window_label;
    // The address of the view's top document at the moment of the call.
    // Calls come from that document only: the bridge's handlers are out of
    // reach of every other frame (core/framework/bridge_script.hpp).
    std::string_view page_uri;
};

// The refusal text ("Command " + name + " not allowed by ACL"), or nothing
// when the call may go on. Content of our own scheme and origin is local;
// anything else is remote and holds no grant.
std::optional<std::string> check_access(const config::Authority& authority, std::string_view command,
                                        const Caller& caller);

std::string not_allowed_text(std::string_view command);
std::string not_found_text(std::string_view command);

}  // namespace marlin::framework
