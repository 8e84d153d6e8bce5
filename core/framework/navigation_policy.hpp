// Where the window's view may go: only pages of our own scheme. A link to a
// web address that the player clicked in the window's top document opens in
// the default browser instead (the bridge's relay tells of it); the view
// itself follows nothing else (scripted moves, links that a script clicked,
// dropped files, anything in a child frame).
#pragma once

#include <string_view>

namespace marlin::framework {

enum class NavigationVerdict { allow, refuse, open_in_browser };

// A navigation of the view (top document or child frame): allowed for our
// own pages only; never opens anything.
NavigationVerdict decide_navigation(std::string_view uri) noexcept;

// A link the player clicked in the top document `page`: opened in the
// browser when the page is ours and the link an http or https address.
NavigationVerdict decide_link(std::string_view page, std::string_view link) noexcept;

}  // namespace marlin::framework
