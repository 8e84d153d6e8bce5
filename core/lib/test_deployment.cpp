/*
 * Overlays environment variables on settings already filled in, before the services are built from
 * them; an unset variable keeps the built-in value.
 */
#include "core/lib/test_deployment.hpp"

#if MARLIN_TEST_BUILD

#include <algorithm>

namespace marlin::lib {

namespace {

void take(const platform::EnvLookup& env, std::string_view name, std::string& setting) {
    if (auto value = env(name)) setting = std::move(*value);
}

}  // namespace

void apply_test_deployment(ShellSettings& settings, const platform::EnvLookup& env) {
    take(env, "MARLIN_TEST_API_BASE", settings.api_base);
    take(env, "MARLIN_TEST_TRUST_ANCHORS", settings.trust_anchors);
    // An empty key stays empty, and one already ending in a line feed gets no second.
    if (auto key = env("MARLIN_TEST_MANIFEST_KEY")) {
        // The key text the updaters take ends in a line feed; an
        // environment file's value seldom does.
        if (!key->empty() && key->back() != '\n') key->push_back('\n');
        settings.manifest_key = std::move(*key);
    }
    take(env, "MARLIN_TEST_SELF_UPDATE_PUBKEY", settings.self_update.public_key);
    take(env, "MARLIN_TEST_STORAGE_HOST_SUFFIX", settings.storage_host_suffix);
}

// The size check guards subspan(1), which is undefined on an empty span; element 0 is not
// searched.
bool automation_requested(std::span<const std::string_view> arguments) {
    return arguments.size() > 1 && std::ranges::find(arguments.subspan(1), "--automation") != arguments.end();
}

}  // namespace marlin::lib

#endif
