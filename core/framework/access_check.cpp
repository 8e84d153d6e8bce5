/*
 * Decides whether a window's page may call a command. The page address is first sorted into local
 * or remote content, then the authority's denied and allowed grants for that command are searched
 * for one that fits both content kind and window label. A command without a fitting allowed grant
 * is refused.
 */
#include "core/framework/access_check.hpp"

#include <algorithm>

#include "core/framework/app_scheme.hpp"

namespace marlin::framework {

namespace {

bool matches(const config::Grant& grant, const Caller& caller, config::ContentKind content) {
    if (grant.content != content) return false;
    // Labels are compared whole, so a pattern in a grant would match only a window with that
    // literal label.
    return std::find(grant.windows.begin(), grant.windows.end(), caller.window_label) != grant.windows.end();
}

bool any_match(const config::Authority::CommandGrants& map, std::string_view command, const Caller& caller,
               config::ContentKind content) {
    const auto it = map.find(command);
    if (it == map.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const config::Grant& g) { return matches(g, caller, content); });
}

}  // namespace

std::string not_allowed_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

std::optional<std::string> check_access(const config::Authority& authority, std::string_view command,
                                        const Caller& caller) {
    const auto content = is_app_page(caller.page_uri) ? config::ContentKind::local : config::ContentKind::remote;
    // A fitting denial wins even when an allowed grant fits as well.
    if (any_match(authority.denied, command, caller, content) ||
        !any_match(authority.allowed, command, caller, content)) {
        return not_allowed_text(command);
    }
    return std::nullopt;
}

}  // namespace marlin::framework
