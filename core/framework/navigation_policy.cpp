#include "core/framework/navigation_policy.hpp"

#include "core/framework/app_scheme.hpp"
#include "core/platform/url_opener.hpp"

namespace marlin::framework {

NavigationVerdict decide_navigation(std::string_view uri, bool link_click, bool main_frame) noexcept {
    if (is_app_page(uri)) return NavigationVerdict::allow;
    if (link_click && main_frame && platform::is_openable_url(uri)) return NavigationVerdict::open_in_browser;
    return NavigationVerdict::refuse;
}

}  // namespace marlin::framework
