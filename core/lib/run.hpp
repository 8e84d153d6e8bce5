// The program: one launcher per user, the window with the embedded UI,
// the shared services and the tray, until the window closes or the tray
// asks to quit.
#pragma once

#include <span>
#include <string_view>

#include "core/config/embedded_assets.hpp"

namespace marlin::lib {

// Returns only for "--version" and for a start that was handed over to the
// running launcher; every other way ends the process from inside: with the
// exit code at exit, with 101 after printing its text to the standard error
// stream when start-up fails.
int run(std::span<const std::string_view> arguments, const config::EmbeddedAssetTable& ui);

}  // namespace marlin::lib
