/*
 * Assembles the config::Context from compiled-in pieces: build constants, program resources and
 * the assets passed in. generated_context_entry is the outer step: it runs generated_context on a
 * separate thread with a large stack and moves the finished context back to the caller. A missing
 * or damaged icon does not stop this; the field simply stays empty.
 */
#include "core/lib/generated_context.hpp"

#include <optional>

#include "core/config/icon.hpp"
#include "core/lib/log_domain.hpp"
#include "core/platform/log.hpp"
#include "core/platform/thread.hpp"
#include "marlin/build_settings.hpp"

namespace marlin::generated {
// The program's own resources (the icon), generated from icons/.
const config::EmbeddedAssetTable& program_resources();
}  // namespace marlin::generated

namespace marlin::lib {

namespace {

// X11 has no system icon metric; window managers scale what they are given.
constexpr int kSystemIconMetric = 0;
// 8 * 1024 * 1024 is 8388608 bytes; the error text in generated_context_entry names this size, so
// the two must change together.
constexpr std::size_t kContextStack = std::size_t{8} * 1024 * 1024;

std::optional<config::Icon> load_default_icon() {
    auto bytes = generated::program_resources().get("/icon.pam");
    // This text stands when the resource is not found; a decoding failure replaces it with the
    // decoder's own message.
    std::string error = "the icon resource is missing or damaged";
    if (bytes) {
        auto icon = config::decode_pam_icon(*bytes);
        if (icon) return config::resize_icon(*icon, config::icon_side_for_metric(kSystemIconMetric));
        error = icon.error();
    }
    platform::log::warning(kLogDomain,
                           "failed to load the default window icon from the application icon resource: " + error);
    return std::nullopt;
}

}  // namespace

config::Context generated_context(config::EmbeddedAssetTable assets) {
    config::Context context;
    context.config = config::builtin_app_config(config::DeploymentSettings{build::api_base, build::self_update_pubkey});
    context.assets = assets;
    context.defaultWindowIcon = load_default_icon();
    const config::SemanticVersion version{build::launcher_version_major, build::launcher_version_minor,
                                          build::launcher_version_patch, "", ""};
    context.package = config::PackageInfo{"L2 Marlin Launcher", version, "", "", "l2-marlin-launcher"};
    context.manifests = config::program_manifests();
    context.authority = config::program_authority();
    return context;
}

std::expected<config::Context, std::string> generated_context_entry(config::EmbeddedAssetTable assets) {
    std::optional<config::Context> context;
    // The lambda may capture locals by reference because the thread is joined before they go out
    // of scope. `context` starts empty and is read only after the join has succeeded.
    auto joined = platform::run_on_own_thread(kContextStack, [&] { context.emplace(generated_context(assets)); });
    if (!joined) return std::unexpected("unable to create thread with 8MiB stack");
    return std::move(*context);
}

}  // namespace marlin::lib
