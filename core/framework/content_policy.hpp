// Extending a content-security policy with the hashes of an HTML page's
// scripts and styles before the page is sent.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/config/embedded_assets.hpp"

namespace marlin::framework {

// Splits `policy` into directives at ";" (the first word names the
// directive, the rest are its sources). When there are script sources to
// add, `script-src` is made to contain 'self' and gets them appended
// (created when the policy has none); style sources go to `style-src` the
// same way. Directives are joined again with "; ", sources with " ", in
// their configured order, so a policy written that way comes back equal
// but for the added sources.
std::string extend_policy(std::string_view policy, std::span<const config::PolicySource> sources);

}  // namespace marlin::framework
