#include <gtest/gtest.h>

#include "core/framework/navigation_policy.hpp"

namespace marlin {
namespace {

using framework::NavigationVerdict;

// The view follows nothing but our own pages, in its top document or in a
// frame, whatever started the move.
TEST(NavigationPolicy, TheViewLoadsOurPagesOnly) {
    struct Case {
        const char* uri;
        NavigationVerdict verdict;
    };
    const Case cases[] = {
        {"marlin://localhost/index.html", NavigationVerdict::allow},
        {"marlin://localhost/", NavigationVerdict::allow},
        {"https://l2marlin.example/news", NavigationVerdict::refuse},  // a link a script clicked, or one in a frame
        {"http://l2marlin.example/", NavigationVerdict::refuse},
        {"file:///home/player/dropped.html", NavigationVerdict::refuse},  // a dropped file
        {"javascript:alert(1)", NavigationVerdict::refuse},
        {"about:blank", NavigationVerdict::refuse},
        {"about:srcdoc", NavigationVerdict::refuse},
        {"marlin://evil/", NavigationVerdict::refuse},
        {"", NavigationVerdict::refuse},
    };
    for (const Case& c : cases) EXPECT_EQ(framework::decide_navigation(c.uri), c.verdict) << c.uri;
}

// A link the player clicked in the top document goes to the browser when it
// is a web address and the document one of ours.
TEST(NavigationPolicy, AClickedWebLinkOfOurPageGoesToTheBrowser) {
    struct Case {
        const char* page;
        const char* link;
        NavigationVerdict verdict;
    };
    const Case cases[] = {
        {"marlin://localhost/index.html", "https://l2marlin.example/news", NavigationVerdict::open_in_browser},
        {"marlin://localhost/", "http://l2marlin.example/", NavigationVerdict::open_in_browser},
        {"marlin://localhost/index.html", "file:///home/player/dropped.html", NavigationVerdict::refuse},
        {"marlin://localhost/index.html", "javascript:alert(1)", NavigationVerdict::refuse},
        {"marlin://localhost/index.html", "mailto:a@example.com", NavigationVerdict::refuse},
        {"marlin://localhost/index.html", "https://x.example/a b", NavigationVerdict::refuse},
        {"marlin://localhost/index.html", "", NavigationVerdict::refuse},
        {"https://evil.example/", "https://l2marlin.example/", NavigationVerdict::refuse},
        {"marlin://evil/", "https://l2marlin.example/", NavigationVerdict::refuse},
        {"", "https://l2marlin.example/", NavigationVerdict::refuse},
    };
    for (const Case& c : cases) EXPECT_EQ(framework::decide_link(c.page, c.link), c.verdict) << c.page << " " << c.link;
}

}  // namespace
}  // namespace marlin
