/*
 * Both decisions depend on the addresses alone, and what matches no rule is refused. A link on a
 * foreign page is refused even when its address is one the browser could open.
 */
#include "core/framework/navigation_policy.hpp"

#include "core/framework/app_scheme.hpp"
#include "core/platform/url_opener.hpp"

namespace marlin::framework {

NavigationVerdict decide_navigation(std::string_view uri) noexcept {
    return is_app_page(uri) ? NavigationVerdict::allow : NavigationVerdict::refuse;
}

NavigationVerdict decide_link(std::string_view page, std::string_view link) noexcept {
    if (is_app_page(page) && platform::is_openable_url(link)) return NavigationVerdict::open_in_browser;
    return NavigationVerdict::refuse;
}

}  // namespace marlin::framework
