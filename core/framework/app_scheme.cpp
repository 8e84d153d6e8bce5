/*
 * Builds page addresses under the application's origin and recognises them again.
 */
#include "core/framework/app_scheme.hpp"

namespace marlin::framework {

std::string app_url(std::string_view relative) {
    std::string url(kAppOrigin);
    url += '/';
    while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    url += relative;
    return url;
}

bool is_app_page(std::string_view uri) noexcept {
    if (!uri.starts_with(kAppOrigin)) return false;
    const std::string_view rest = uri.substr(kAppOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace marlin::framework
