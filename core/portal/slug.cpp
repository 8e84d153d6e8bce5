/*
 * One pass with a single flag decides whether hyphens only ever join non-empty segments.
 */
#include "core/portal/slug.hpp"

namespace marlin::portal {

bool is_valid_slug(std::string_view slug) noexcept {
    if (slug.empty() || slug.size() > kMaxSlugBytes) return false;
    bool after_hyphen = true;  // the start counts as a segment boundary
    for (const char c : slug) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            after_hyphen = false;
        } else if (c == '-' && !after_hyphen) {
            after_hyphen = true;
        } else {
            return false;
        }
    }
    // Refuses a trailing hyphen, as in "a-"; "a--b" already failed at its second one.
    return !after_hyphen;
}

}  // namespace marlin::portal
