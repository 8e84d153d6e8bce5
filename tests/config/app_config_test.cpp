/*
 * Pins the built-in application configuration to exact values: identity, the single window, the
 * content policy and the updater settings. Each test builds a fresh configuration from the same
 * two deployment values, so whatever depends on them can be compared literally.
 */
#include <gtest/gtest.h>

#include "core/config/app_config.hpp"
#include "core/json/writer.hpp"
#include "marlin/launcher_version.hpp"

namespace marlin {
namespace {

config::AppConfig sample() { return config::builtin_app_config({"https://api.test/api/launcher", "RWQkeyline"}); }

TEST(AppConfig, IdentityAndTheOneWindow) {
    const auto config = sample();
    EXPECT_EQ(config.identity.productName, "L2 Marlin Launcher");
    EXPECT_EQ(config.identity.version, build::launcher_version);
    EXPECT_EQ(config.identity.identifier, "com.l2marlin.launcher");
    ASSERT_EQ(config.windows.size(), 1u);
    const config::WindowConfig* main = config.window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->url, "index.html");
    EXPECT_EQ(main->title, "L2 Marlin");
    EXPECT_EQ(main->width, 1280.0);
    EXPECT_EQ(main->height, 720.0);
    EXPECT_TRUE(main->create && main->center && main->minimizable && main->closable && main->visible);
    // Joined with "or", so a single one of these flags being set fails the check.
    EXPECT_FALSE(main->resizable || main->maximizable || main->decorations || main->devtools);
    EXPECT_EQ(main->backgroundColor, (config::Rgba{0x10, 0x14, 0x17, 0xff}));
    // Window labels are matched with case.
    EXPECT_EQ(config.window("Main"), nullptr);
}

TEST(AppConfig, SecuritySettings) {
    const auto config = sample();
    // The constant alone would follow any edit of the policy; the fixed length also catches an
    // edit that changes its size.
    EXPECT_EQ(config.security.csp.size(), 213u);
    EXPECT_EQ(config.security.csp, config::kContentSecurityPolicy);
    EXPECT_EQ(config.security.capabilities, std::vector<std::string>{"main"});
}

TEST(AppConfig, SelfUpdateSettingsCarryTheDeploymentValues) {
    const auto config = sample();
    const json::Value* updater = config.plugin("updater");
    ASSERT_NE(updater, nullptr);
    std::string text;
    json::Writer(text).value(*updater);
    // Comparing the written text checks key order and value types as well as content. The endpoint
    // is the given base address plus "/self-update".
    EXPECT_EQ(text, R"({"endpoints":["https://api.test/api/launcher/self-update"],"pubkey":"RWQkeyline",)"
                    R"("requireSignedVersion":true,"windows":{"installMode":"passive"}})");
    EXPECT_EQ(config.plugins.size(), 1u);
}

}  // namespace
}  // namespace marlin
