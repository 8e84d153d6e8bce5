/*
 * Checks how permissions turn into the set of commands a window may call. The application's
 * manifest defines single allow and deny permissions and two groups; resolving a capability
 * against manifests gives an authority with allowed and denied commands. The tests pin the
 * manifest, the authority the program really uses, and a small capability made up here that mixes
 * allowing and denying.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/config/permissions.hpp"

namespace marlin {
namespace {

config::Authority main_authority() { return config::program_authority(); }

TEST(Permissions, AppManifestHoldsAnAllowAndADenyPerCommandAndTwoGroups) {
    const auto manifest = config::app_permission_manifest();
    EXPECT_EQ(manifest.name, "__app-acl__");
    // The groups hold 29 and 6 commands, 35 in all. An allow and a deny for each makes 70, and the
    // two groups bring it to 72.
    EXPECT_EQ(manifest.permissions.size(), 72u);
    // Returns a pointer into `manifest`, or null for an unknown identifier, so results are valid
    // only while the manifest lives unchanged.
    auto find = [&](std::string_view id) -> const config::Permission* {
        for (const auto& p : manifest.permissions) {
            if (p.identifier == id) return &p;
        }
        return nullptr;
    };
    struct Case {
        const char* id;
        std::vector<std::string> allow;
        std::vector<std::string> deny;
    };
    // Identifiers write the command's underscores as hyphens, while the lists keep the command
    // name itself. Each permission fills only one of its two lists.
    const Case cases[] = {
        {"allow-login-2fa", {"login_2fa"}, {}},
        {"deny-login-2fa", {}, {"login_2fa"}},
        {"allow-test-client-play", {"test_client_play"}, {}},
        {"deny-test-client-play", {}, {"test_client_play"}},
        {"allow-get-status", {"get_status"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto* p = find(c.id);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->allow, c.allow);
        EXPECT_EQ(p->deny, c.deny);
    }
    ASSERT_NE(find("allow-session"), nullptr);
    ASSERT_NE(find("allow-test-client"), nullptr);
    EXPECT_EQ(find("allow-session")->allow.size(), 29u);
    EXPECT_EQ(find("allow-session")->allow.front(), "login");
    EXPECT_EQ(find("allow-session")->allow.back(), "remember_account");
    EXPECT_EQ(find("allow-test-client")->allow.size(), 6u);

    // The two groups cover each own command exactly once.
    std::multiset<std::string> grouped(find("allow-session")->allow.begin(), find("allow-session")->allow.end());
    grouped.insert(find("allow-test-client")->allow.begin(), find("allow-test-client")->allow.end());
    const auto own = config::own_commands();
    EXPECT_EQ(grouped.size(), own.size());
    for (std::string_view c : own) EXPECT_EQ(grouped.count(std::string(c)), 1u) << c;
}

TEST(Permissions, AuthorityGrantsExactlyTheOwnCommandsAndFiveFrameworkCommandsToMain) {
    const auto authority = main_authority();
    // The 35 own commands plus the five framework commands checked below. Because the total is
    // exact, a further grant would fail here even if no check names it.
    EXPECT_EQ(authority.allowed.size(), 40u);
    EXPECT_TRUE(authority.denied.empty());
    // Each command must carry this one grant and no second: local content, in the window "main".
    const config::Grant expected{config::ContentKind::local, {"main"}, {}};
    for (std::string_view c : config::own_commands()) {
        const auto it = authority.allowed.find(c);
        ASSERT_NE(it, authority.allowed.end()) << c;
        EXPECT_EQ(it->second, std::vector<config::Grant>{expected}) << c;
    }
    for (const char* c : {"plugin:event|listen", "plugin:event|unlisten", "plugin:window|close",
                          "plugin:window|minimize", "plugin:window|start_dragging"}) {
        const auto it = authority.allowed.find(std::string_view(c));
        ASSERT_NE(it, authority.allowed.end()) << c;
        EXPECT_EQ(it->second, std::vector<config::Grant>{expected}) << c;
    }
    // Framework commands that were not granted are absent, not listed as denied. The last entry is
    // a granted name cut short, which shows that a prefix does not match.
    for (const char* c : {"plugin:window|maximize", "plugin:window|set_size", "plugin:event|emit",
                          "plugin:updater|check", "plugin:updater|download_and_install", "get_statu"}) {
        EXPECT_FALSE(authority.allowed.contains(std::string_view(c))) << c;
    }
}

TEST(Permissions, ADenyInAGrantedPermissionIsResolvedAsDenied) {
    auto manifests = std::vector<config::PermissionManifest>{config::app_permission_manifest()};
    // The last permission exists in no manifest; resolving passes over it and still applies the
    // others.
    const config::Capability capability{"main", {"main"}, true, {"allow-session", "deny-logout", "no-such-permission"}};
    const auto authority = config::resolve_authority(manifests, std::span(&capability, 1));
    // This is the full size of "allow-session": the deny is recorded in its own set and takes
    // nothing out of the allowed one. Whoever consults an authority therefore has to look at both.
    EXPECT_EQ(authority.allowed.size(), 29u);
    EXPECT_TRUE(authority.denied.contains(std::string_view("logout")));
}

}  // namespace
}  // namespace marlin
