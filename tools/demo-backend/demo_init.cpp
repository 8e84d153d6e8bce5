/*
 * Prepares a demo folder in one pass and returns the settings for a launcher build. The keys come
 * first, because the client's manifest and the release are signed with them. The settings come
 * last, since they quote the public halves of those keys, and one list of names and values feeds
 * both output formats so that they cannot differ.
 */
#include "demo_init.hpp"

#include <utility>
#include <vector>

#include "demo_client.hpp"
#include "demo_files.hpp"
#include "demo_keys.hpp"
#include "demo_release.hpp"

namespace marlin::demo {
namespace {

std::vector<std::pair<std::string, std::string>> named(const DeploymentSettings& s) {
    return {{"MARLIN_API_BASE", s.api_base},
            {"MARLIN_TRUST_ANCHORS", s.trust_anchors},
            {"MARLIN_MANIFEST_KEY", s.manifest_key},
            {"MARLIN_SELF_UPDATE_PUBKEY", s.self_update_pubkey},
            {"MARLIN_STORAGE_HOST_SUFFIX", s.storage_host_suffix}};
}

// Escapes what would end or expand a quoted CMake argument, and the semicolon, which separates
// list items: a$b becomes "a\$b".
std::string cmake_quoted(const std::string& value) {
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\' || c == '$' || c == ';') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

}  // namespace

DeploymentSettings init_folder(const DemoFolder& folder, const InitOptions& options) {
    // The folder is closed to others before the first key is written into it.
    private_folder(folder.root);
    const DemoKeys keys = prepare_keys(folder);
    publish_client(folder, make_client(read_file(options.stand_in)), *keys.manifest);
    publish_release(folder, *keys.release, options.launcher);

    DeploymentSettings s;
    s.api_base = "https://127.0.0.1:" + std::to_string(options.port) + "/api/launcher";
    // The build may run in another working folder, so a relative root must become an absolute path
    // here.
    s.trust_anchors = std::filesystem::absolute(folder.ca_certificate()).lexically_normal().string();
    s.manifest_key = keys.manifest->key_text();
    s.manifest_key.pop_back();  // the build adds the line feed itself
    s.self_update_pubkey = keys.release->public_key_setting();
    s.storage_host_suffix = kStorageHostSuffix;
    write_file(folder.settings_env(), settings_env(s));
    write_file(folder.settings_cmake(), settings_cmake(s));
    return s;
}

std::string settings_env(const DeploymentSettings& settings) {
    std::string out = "# Deployment settings of a launcher build that talks to the demo backend.\n";
    for (const auto& [name, value] : named(settings)) out += name + "=" + shell_quoted(value) + "\n";
    return out;
}

std::string settings_cmake(const DeploymentSettings& settings) {
    // FORCE: a build folder configured before keeps its old values otherwise.
    std::string out = "# Deployment settings of a launcher build that talks to the demo backend (cmake -C).\n";
    for (const auto& [name, value] : named(settings)) {
        out += "set(" + name + " " + cmake_quoted(value) + " CACHE STRING \"Set for the demo backend\" FORCE)\n";
    }
    return out;
}

}  // namespace marlin::demo
