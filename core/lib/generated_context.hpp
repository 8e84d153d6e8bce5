// Building the application context at start: the built-in configuration
// with the deployment settings of this build, the embedded UI files, the
// icon, the package information and the command authority.
#pragma once

#include <expected>
#include <string>

#include "core/config/context.hpp"

namespace marlin::lib {

// Moves `assets` into the context. The only step that can fail is the icon:
// without it the context has no default window icon and a warning is logged.
config::Context generated_context(config::EmbeddedAssetTable assets);

// The same, built on a thread of its own with an 8 MiB stack that the
// caller joins at once. Fails only when that thread cannot be made
// ("unable to create thread with 8MiB stack").
std::expected<config::Context, std::string> generated_context_entry(config::EmbeddedAssetTable assets);

}  // namespace marlin::lib
