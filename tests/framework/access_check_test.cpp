/*
 * Checks which commands a page may run and which page addresses count as the launcher's own. Each
 * case hands check_access the shared authority, a command and a caller made of a window label and
 * a page address. An empty result means the call is allowed, while a refusal carries the text that
 * names the command.
 */
#include <gtest/gtest.h>

#include "core/config/permissions.hpp"
#include "core/framework/access_check.hpp"
#include "core/framework/app_scheme.hpp"
#include "framework/program_authority.hpp"

namespace marlin {
namespace {

using framework::Caller;
using framework::check_access;

using test_support::authority;

constexpr Caller kMain{"main", "marlin://localhost/index.html"};

TEST(AccessCheck, EveryGrantedCommandPassesFromMain) {
    // The list comes from the configuration itself, so a command added there without a grant for
    // the main window fails here.
    for (std::string_view c : config::own_commands()) EXPECT_FALSE(check_access(authority(), c, kMain)) << c;
    for (const char* c : {"plugin:event|listen", "plugin:event|unlisten", "plugin:window|close",
                          "plugin:window|minimize", "plugin:window|start_dragging"}) {
        EXPECT_FALSE(check_access(authority(), c, kMain)) << c;
    }
}

TEST(AccessCheck, RefusalsNameTheCommand) {
    struct Case {
        const char* command;
        Caller caller;
    };
    // Names are compared exactly: a missing last letter, a capital or a trailing space is enough
    // for a refusal.
    const Case cases[] = {
        {"plugin:window|maximize", kMain},
        {"plugin:window|set_size", kMain},
        {"plugin:event|emit", kMain},
        {"get_statu", kMain},
        {"Get_status", kMain},
        {"get_status ", kMain},
        {"", kMain},
        {"plugin:updater|check", kMain},
        {"plugin:updater|download", kMain},
        {"plugin:updater|install", kMain},
        {"plugin:updater|download_and_install", kMain},
        // The right command from the wrong window or from remote content.
        {"get_status", {"other", "marlin://localhost/index.html"}},
        {"get_status", {"", "marlin://localhost/"}},
        {"get_status", {"main", "https://l2marlin.example/"}},
        {"get_status", {"main", "marlin://localhost.evil/"}},
        {"get_status", {"main", "marlin://user@localhost/"}},
        {"get_status", {"main", "marlin://localhost:8080/"}},
        {"get_status", {"main", "file:///index.html"}},
        {"get_status", {"main", "about:blank"}},
        {"plugin:window|close", {"main", "http://localhost/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " from " + std::string(c.caller.page_uri));
        const auto refusal = check_access(authority(), c.command, c.caller);
        // A missing refusal ends the test here, before the optional is dereferenced below.
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(*refusal, "Command " + std::string(c.command) + " not allowed by ACL");
    }
}

TEST(AccessCheck, ADeniedCommandIsRefusedEvenWhenAllowed) {
    auto manifests = std::vector<config::PermissionManifest>{config::app_permission_manifest()};
    // The session permission grants both login and logout, and the second entry denies logout
    // alone. The denial wins for logout, and login stays allowed, so one denied command does not
    // void the rest of the set.
    const config::Capability capability{"main", {"main"}, true, {"allow-session", "deny-logout"}};
    const auto denying = config::resolve_authority(manifests, std::span(&capability, 1));
    EXPECT_EQ(check_access(denying, "logout", kMain), "Command logout not allowed by ACL");
    EXPECT_FALSE(check_access(denying, "login", kMain));
}

TEST(AppScheme, OwnPagesOnly) {
    EXPECT_EQ(framework::app_url("index.html"), "marlin://localhost/index.html");
    // A leading slash in the path is not doubled in the address.
    EXPECT_EQ(framework::app_url("/index.html"), "marlin://localhost/index.html");
    for (const char* uri : {"marlin://localhost", "marlin://localhost/", "marlin://localhost/a/b?x#y",
                            "marlin://localhost?x", "marlin://localhost#y"}) {
        EXPECT_TRUE(framework::is_app_page(uri)) << uri;
    }
    // Sharing the prefix is not enough: after "localhost" the address must end or go on with "/",
    // "?" or "#", so "localhostx" is another host. The scheme is matched in lower case.
    for (const char* uri : {"marlin://localhostx/", "marlin://other/", "marlin:localhost/", "MARLIN://localhost/",
                            "https://localhost/", ""}) {
        EXPECT_FALSE(framework::is_app_page(uri)) << uri;
    }
}

}  // namespace
}  // namespace marlin
