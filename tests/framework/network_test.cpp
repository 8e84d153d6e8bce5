// The real window on a page that tries every road to the network against a
// local service: the view connects nowhere, whatever the page's policy
// lets through, and only the player's click on a link opens it (in the
// default browser).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_window.hpp"
#include "support/connection_counter.hpp"
#include "support/temp_folder.hpp"
#include "support/time_factor.hpp"

namespace marlin::generated {
const config::EmbeddedAssetTable& network_fixture();
}  // namespace marlin::generated

namespace marlin {
namespace {

// The page's own policy is the first guard; these runs take it out of the
// way, so every road reaches the view's loading itself.
constexpr const char* kOpenPolicy =
    "default-src * data: blob:; script-src 'self'; style-src * 'unsafe-inline'; img-src * data:; connect-src *; "
    "frame-src *; form-action *";

TEST(WindowNetwork, NoRoadOfThePageReachesALocalService) {
    for (const char* policy : {kOpenPolicy, ""}) {
        SCOPED_TRACE(*policy != '\0' ? "an open policy" : "the built-in policy");
        test_support::ConnectionCounter service;
        test_support::TempFolder home;
        test_support::PageRun run;
        const auto settle = test_support::scaled(std::chrono::milliseconds(750));
        run.dispatcher.status =
            R"({"port":)" + std::to_string(service.port()) + R"(,"settleMs":)" + std::to_string(settle.count()) + "}";
        test_support::run_page(generated::network_fixture(), home / "data", home / "cache", run, policy);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.dispatcher.reports["location"], R"("marlin://localhost/index.html")");
        EXPECT_EQ(run.dispatcher.reports["done"], "true");
        EXPECT_FALSE(run.dispatcher.reports.contains("failed")) << run.dispatcher.reports["failed"];
        EXPECT_EQ(service.connections(), 0);
        EXPECT_EQ(run.opener.opened(),
                  std::vector<std::string>{"http://127.0.0.1:" + std::to_string(service.port()) + "/clicked"});
    }
}

}  // namespace
}  // namespace marlin
