/*
 * Builds the permission manifests and resolves capabilities against them into maps of allowed and
 * denied commands. program_authority() runs the whole path: main_capability() names permissions,
 * program_manifests() defines them, and resolve_authority() joins the two by identifier text. A
 * reference that matches no permission is not reported, so the identifiers written in
 * main_capability() must stay equal to those built from the command names. The functions share
 * only constant tables.
 */
#include "core/config/permissions.hpp"

#include <array>

namespace marlin::config {

namespace {

// The commands behind "allow-session". Together with kTestClientCommands these are the 35 names of
// kOwnCommands, each in exactly one of the two groups. A command added to kOwnCommands alone gets
// its own allow and deny permissions, but main_capability() does not grant it until it is also in
// a group.
constexpr std::array<std::string_view, 29> kSessionCommands = {"login",
                                                               "login_2fa",
                                                               "logout",
                                                               "get_me",
                                                               "get_accounts",
                                                               "restore_session",
                                                               "open_web",
                                                               "game_settings",
                                                               "choose_game_folder",
                                                               "set_close_on_play",
                                                               "set_low_spec_textures",
                                                               "play",
                                                               "update_client",
                                                               "assess_client",
                                                               "launch_status",
                                                               "update_status",
                                                               "pause_update",
                                                               "get_status",
                                                               "get_news_image",
                                                               "open_news",
                                                               "check_launcher_update",
                                                               "launcher_update_status",
                                                               "install_launcher_update",
                                                               "launcher_info",
                                                               "set_language",
                                                               "set_start_with_windows",
                                                               "set_discord_presence",
                                                               "third_party_licenses",
                                                               "remember_account"};

constexpr std::array<std::string_view, 6> kTestClientCommands = {"test_client_settings", "choose_test_client_folder",
                                                                 "test_client_update",   "test_client_status",
                                                                 "test_client_pause",    "test_client_play"};

// Table order of the command surface.
constexpr std::array<std::string_view, 35> kOwnCommands = {"login",
                                                           "login_2fa",
                                                           "logout",
                                                           "get_me",
                                                           "get_accounts",
                                                           "restore_session",
                                                           "open_web",
                                                           "get_status",
                                                           "get_news_image",
                                                           "open_news",
                                                           "check_launcher_update",
                                                           "install_launcher_update",
                                                           "launcher_update_status",
                                                           "launcher_info",
                                                           "set_language",
                                                           "set_discord_presence",
                                                           "set_start_with_windows",
                                                           "third_party_licenses",
                                                           "remember_account",
                                                           "game_settings",
                                                           "choose_game_folder",
                                                           "set_close_on_play",
                                                           "set_low_spec_textures",
                                                           "update_client",
                                                           "assess_client",
                                                           "update_status",
                                                           "pause_update",
                                                           "launch_status",
                                                           "play",
                                                           "test_client_settings",
                                                           "choose_test_client_folder",
                                                           "test_client_update",
                                                           "test_client_status",
                                                           "test_client_pause",
                                                           "test_client_play"};

// Permission identifiers use dashes where command names use underscores: "login_2fa" becomes
// "login-2fa". Only identifiers go through this; the allow and deny lists keep the command's own
// spelling, because the authority maps are keyed by it.
std::string dashed(std::string_view command) {
    std::string out(command);
    for (char& c : out) {
        if (c == '_') c = '-';
    }
    return out;
}

template <std::size_t N>
std::vector<std::string> texts(const std::array<std::string_view, N>& names) {
    return std::vector<std::string>(names.begin(), names.end());
}

// Makes the manifest of one framework component. For "event" the name is "core:event", which
// references carry as a prefix, and the component is "event", which goes into the command key.
PermissionManifest component_manifest(std::string name, std::vector<std::string_view> commands) {
    PermissionManifest manifest{"core:" + name, name, {}};
    for (std::string_view c : commands) {
        manifest.permissions.push_back(Permission{"allow-" + dashed(c), {std::string(c)}, {}});
        manifest.permissions.push_back(Permission{"deny-" + dashed(c), {}, {std::string(c)}});
    }
    return manifest;
}

// Gives the key under which a command is filed in the authority: "play" stays "play" for the
// program's manifest, while "close" of the window component becomes "plugin:window|close". The
// prefix keeps a framework command apart from a program command of the same name.
std::string command_name(const PermissionManifest& manifest, const std::string& command) {
    if (manifest.component.empty()) return command;
    return "plugin:" + manifest.component + "|" + command;
}

}  // namespace

std::span<const std::string_view> own_commands() noexcept { return kOwnCommands; }

PermissionManifest app_permission_manifest() {
    PermissionManifest manifest{"__app-acl__", "", {}};
    for (std::string_view c : kOwnCommands) {
        manifest.permissions.push_back(Permission{"allow-" + dashed(c), {std::string(c)}, {}});
        manifest.permissions.push_back(Permission{"deny-" + dashed(c), {}, {std::string(c)}});
    }
    // A grouping permission allows many commands at once, so one reference in a capability stands
    // for 29 commands here and for 6 with the next one.
    manifest.permissions.push_back(Permission{"allow-session", texts(kSessionCommands), {}});
    manifest.permissions.push_back(Permission{"allow-test-client", texts(kTestClientCommands), {}});
    return manifest;
}

// The lists hold more commands than the program grants: "emit" and "set_size", for instance, have
// permissions here but stay out of the allowed map, because main_capability() does not reference
// them.
std::vector<PermissionManifest> framework_permission_manifests() {
    std::vector<PermissionManifest> out;
    out.push_back(component_manifest("event", {"listen", "unlisten", "emit", "emit_to"}));
    out.push_back(component_manifest(
        "window", {"close", "minimize", "start_dragging", "maximize", "unmaximize", "set_size", "set_position",
                   "set_title", "show", "hide", "set_focus", "set_fullscreen", "set_decorations"}));
    return out;
}

Capability main_capability() {
    // The program's own permissions are written bare, the framework's with the manifest's name in
    // front. The dashes in "allow-start-dragging" are needed although the command is
    // "start_dragging".
    return Capability{"main",
                      {"main"},
                      true,
                      {"allow-session", "allow-test-client", "core:event:allow-listen", "core:event:allow-unlisten",
                       "core:window:allow-close", "core:window:allow-minimize", "core:window:allow-start-dragging"}};
}

std::vector<PermissionManifest> program_manifests() {
    auto manifests = framework_permission_manifests();
    manifests.push_back(app_permission_manifest());
    return manifests;
}

// Gives 40 allowed keys, 29 from the session group, 6 from the test client group and 5 from the
// framework, each with one grant. The denied map stays empty, as no deny permission is referenced.
Authority program_authority() {
    const Capability capabilities[] = {main_capability()};
    return resolve_authority(program_manifests(), capabilities);
}

// Tries each reference of each capability against each manifest.
// "core:window:allow-start-dragging" loses the prefix "core:window:", matches the permission
// "allow-start-dragging" and files the grant under "plugin:window|start_dragging". The two maps
// are filled independently, so a command can end up in both; no precedence is settled here.
Authority resolve_authority(std::span<const PermissionManifest> manifests, std::span<const Capability> capabilities) {
    Authority authority;
    for (const Capability& capability : capabilities) {
        // One grant per capability, copied to each command it reaches, so the authority keeps no
        // tie to the arguments. Its webviews list stays empty.
        const Grant grant{capability.local ? ContentKind::local : ContentKind::remote, capability.windows, {}};
        for (const std::string& reference : capability.permissions) {
            for (const PermissionManifest& manifest : manifests) {
                std::string_view id = reference;
                if (manifest.component.empty()) {
                    // A colon means the reference names a framework manifest, so the program's own
                    // manifest is passed over.
                    if (reference.find(':') != std::string::npos) continue;
                } else {
                    const std::string prefix = manifest.name + ":";
                    if (!id.starts_with(prefix)) continue;
                    id.remove_prefix(prefix.size());
                }
                for (const Permission& permission : manifest.permissions) {
                    if (permission.identifier != id) continue;
                    for (const std::string& c : permission.allow) {
                        // Grants are appended without looking for equal ones: a capability naming
                        // both "allow-play" and "allow-session" would give "play" the same grant
                        // twice.
                        authority.allowed[command_name(manifest, c)].push_back(grant);
                    }
                    for (const std::string& c : permission.deny) {
                        authority.denied[command_name(manifest, c)].push_back(grant);
                    }
                }
            }
        }
    }
    return authority;
}

}  // namespace marlin::config
