// The application's built-in configuration as data: identity, the one
// window, the security settings, the build records and the settings of the
// self-update component. Deployment values come in as arguments, so tests
// build the same configuration with their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "marlin/launcher_version.hpp"

namespace marlin::config {

struct Identity {
    std::string productName;
    std::string version;
    std::string identifier;
};

struct Rgba {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 0xff;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Keys not listed keep the toolkit's defaults (visible, focused, shadowed,
// drops and link previews allowed, persistent profile, scripts enabled).
struct WindowConfig {
    std::string label;
    bool create = true;
    std::string url;
    std::string title;
    double width = 0;
    double height = 0;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    Rgba backgroundColor;
    bool devtools = false;
    bool visible = true;
    bool focus = true;
    bool dragDropEnabled = true;
};

struct SecurityConfig {
    std::string csp;
    // Describes the development setup only; nothing at run time reads it.
    std::string devCsp;
    std::vector<std::string> capabilities;
};

// Describes how the front end is built; nothing at run time reads it.
struct BuildConfig {
    std::string devUrl;
    std::string frontendDist;
};

struct DeploymentSettings {
    // The API base address, ending in "/api/launcher".
    std::string apiBase;
    // The minisign public key line that verifies installer signatures.
    std::string selfUpdatePubkey;
};

struct AppConfig {
    Identity identity;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    BuildConfig build;
    // Component name → its settings; one entry, "updater".
    json::Value plugins;

    // The settings of one component, or null.
    const json::Value* plugin(std::string_view name) const noexcept { return plugins.find(name); }
    // The window with this label, or null.
    const WindowConfig* window(std::string_view label) const noexcept;
};

inline constexpr std::string_view kProductName = "L2 Marlin Launcher";
inline constexpr std::string_view kVersion = build::launcher_version;
inline constexpr std::string_view kIdentifier = "com.l2marlin.launcher";
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' data:; "
    "connect-src ipc: http://ipc.localhost; base-uri 'none'; form-action 'none'; frame-ancestors 'none'; "
    "object-src 'none'";

AppConfig builtin_app_config(const DeploymentSettings& deployment);

}  // namespace marlin::config
