/*
 * Assembles the launcher's configuration from fixed values and two deployment values, and looks up
 * a window in it by label. The deployment values go only into the "updater" entry of the plugins:
 * the API base forms its endpoint and the public key is passed along unchanged. Everything else is
 * the same for each deployment.
 */
#include "core/config/app_config.hpp"

namespace marlin::config {

// With duplicate labels the first window wins. The pointer refers into the vector, so adding or
// removing windows can invalidate it.
const WindowConfig* AppConfig::window(std::string_view label) const noexcept {
    for (const WindowConfig& w : windows) {
        if (w.label == label) return &w;
    }
    return nullptr;
}

AppConfig builtin_app_config(const DeploymentSettings& deployment) {
    AppConfig config;
    config.identity = Identity{std::string(kProductName), std::string(kVersion), std::string(kIdentifier)};

    WindowConfig main;
    main.label = std::string(kMainWindow);
    main.create = true;
    main.url = "index.html";
    main.title = "L2 Marlin";
    main.width = 1280.0;
    main.height = 720.0;
    main.center = true;
    main.resizable = false;
    main.maximizable = false;
    main.minimizable = true;
    main.closable = true;
    main.decorations = false;
    main.backgroundColor = Rgba{0x10, 0x14, 0x17, 0xff};
    main.devtools = false;
    config.windows.push_back(std::move(main));

    config.security.csp = std::string(kContentSecurityPolicy);
    config.security.devCsp =
        "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
        "img-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost ws://localhost:5173 "
        "http://localhost:5173; base-uri 'none'; form-action 'none'; frame-ancestors 'none'; object-src 'none'";
    config.security.capabilities = {"main"};
    config.build = BuildConfig{"http://localhost:5173", "../dist"};

    // The settings are built from the inside out, since each value is moved into its parent.
    json::Value windows = json::Value::object();
    windows.set("installMode", json::Value("passive"));
    json::Value endpoints = json::Value::array();
    // Plain joining: a base ending in "/api/launcher" gives "/api/launcher/self-update", while a
    // trailing slash would be doubled.
    endpoints.push_back(json::Value(deployment.apiBase + "/self-update"));
    json::Value updater = json::Value::object();
    updater.set("endpoints", std::move(endpoints));
    updater.set("pubkey", json::Value(deployment.selfUpdatePubkey));
    updater.set("requireSignedVersion", json::Value(true));
    updater.set("windows", std::move(windows));
    config.plugins = json::Value::object();
    config.plugins.set("updater", std::move(updater));
    return config;
}

}  // namespace marlin::config
