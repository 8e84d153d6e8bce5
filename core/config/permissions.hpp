// Command permissions: the program's own permission manifest, the
// framework's manifests for the few framework commands the page may use,
// the capability "main", and the authority they resolve to, which the
// command bridge consults before anything runs.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marlin::config {

struct Permission {
    std::string identifier;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

// `component` empty: the program's own manifest, whose commands are called
// by their bare names; otherwise a framework component, whose commands are
// called as "plugin:" + component + "|" + command.
struct PermissionManifest {
    std::string name;
    std::string component;
    std::vector<Permission> permissions;
};

enum class ContentKind { local, remote };

struct Capability {
    std::string identifier;
    std::vector<std::string> windows;  // window-label patterns
    bool local = true;                 // content the application serves itself
    // "manifest:permission" for a framework manifest, the bare identifier
    // for the program's own.
    std::vector<std::string> permissions;
};

struct Grant {
    ContentKind content = ContentKind::local;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    friend bool operator==(const Grant&, const Grant&) = default;
};

struct Authority {
    using CommandGrants = std::map<std::string, std::vector<Grant>, std::less<>>;
    CommandGrants allowed;
    CommandGrants denied;
};

// The 35 commands of the program, in table order.
std::span<const std::string_view> own_commands() noexcept;

// The manifest "__app-acl__": per own command "allow-…" and "deny-…", and
// the two grouping permissions "allow-session" and "allow-test-client".
PermissionManifest app_permission_manifest();

// The framework's manifests (event and window components), each with an
// allow and a deny permission per command.
std::vector<PermissionManifest> framework_permission_manifests();

// The only capability: window "main", local content, the 35 own commands
// and the framework's listen, unlisten, close, minimise and start-dragging.
Capability main_capability();

// The framework's manifests followed by the program's.
std::vector<PermissionManifest> program_manifests();

// What the program's one capability resolves to over `program_manifests()`.
Authority program_authority();

// Unknown permission identifiers are skipped; a deny in a granted
// permission enters the denied map.
Authority resolve_authority(std::span<const PermissionManifest> manifests, std::span<const Capability> capabilities);

}  // namespace marlin::config
