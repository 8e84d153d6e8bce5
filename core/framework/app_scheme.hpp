// The scheme and origin under which the window shows the embedded UI.
#pragma once

#include <string>
#include <string_view>

namespace marlin::framework {

inline constexpr std::string_view kAppScheme = "marlin";
inline constexpr std::string_view kAppOrigin = "marlin://localhost";

// The address of an application-relative path ("index.html").
std::string app_url(std::string_view relative);

// True when `uri` is a page of our own scheme and origin: "marlin://localhost"
// followed by "/", "?", "#" or nothing. Any user part, port or other host is
// another origin.
bool is_app_page(std::string_view uri) noexcept;

}  // namespace marlin::framework
