#include <gtest/gtest.h>

#include "core/framework/navigation_policy.hpp"

namespace marlin {
namespace {

using framework::NavigationVerdict;

TEST(NavigationPolicy, OnlyOurPagesLoadAndFollowedLinksGoToTheBrowser) {
    struct Case {
        const char* uri;
        bool link;
        bool main_frame;
        NavigationVerdict verdict;
    };
    const Case cases[] = {
        {"marlin://localhost/index.html", false, true, NavigationVerdict::allow},
        {"marlin://localhost/", true, true, NavigationVerdict::allow},
        {"https://l2marlin.example/news", true, true, NavigationVerdict::open_in_browser},
        {"http://l2marlin.example/", true, true, NavigationVerdict::open_in_browser},
        {"https://l2marlin.example/", false, true, NavigationVerdict::refuse},  // scripted
        {"https://l2marlin.example/", true, false, NavigationVerdict::refuse},  // inside a frame
        {"file:///home/player/dropped.html", false, true, NavigationVerdict::refuse},  // a dropped file
        {"file:///home/player/dropped.html", true, true, NavigationVerdict::refuse},
        {"javascript:alert(1)", true, true, NavigationVerdict::refuse},
        {"about:blank", false, true, NavigationVerdict::refuse},
        {"https://x.example/a b", true, true, NavigationVerdict::refuse},
        {"marlin://evil/", true, true, NavigationVerdict::refuse},
        {"", false, true, NavigationVerdict::refuse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(framework::decide_navigation(c.uri, c.link, c.main_frame), c.verdict) << c.uri;
    }
}

}  // namespace
}  // namespace marlin
