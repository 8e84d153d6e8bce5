// Where the window's view may go: only pages of our own scheme. A link the
// player follows to a web address opens in the default browser instead;
// everything else (scripted moves, dropped files, frames) stays refused.
#pragma once

#include <string_view>

namespace marlin::framework {

enum class NavigationVerdict { allow, refuse, open_in_browser };

// `main_frame`: the navigation is the window's own document, not one aimed
// at a named frame.
NavigationVerdict decide_navigation(std::string_view uri, bool link_click, bool main_frame) noexcept;

}  // namespace marlin::framework
