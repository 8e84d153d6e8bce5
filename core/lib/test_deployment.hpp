// Test builds only: the end-to-end tests run the program against a demo
// backend on a loopback port, with its own trust anchor and keys, and drive
// its window through WebKit's WebDriver. A normal build has none of this:
// its deployment settings are the compiled-in ones.
#pragma once

#if MARLIN_TEST_BUILD

#include <span>
#include <string_view>

#include "core/lib/shell_settings.hpp"
#include "core/platform/environment.hpp"

namespace marlin::lib {

// Each variable that is set replaces its setting, an empty value included:
//   MARLIN_TEST_API_BASE            the API base address
//   MARLIN_TEST_TRUST_ANCHORS       a CA file trusted besides the system store
//   MARLIN_TEST_MANIFEST_KEY        the manifest key, 64 hex digits (the line feed is added)
//   MARLIN_TEST_SELF_UPDATE_PUBKEY  the installers' minisign public key line
//   MARLIN_TEST_STORAGE_HOST_SUFFIX the object-storage hosts downloads may go to
// (Site pages follow the API base's host on their own.)
void apply_test_deployment(ShellSettings& settings, const platform::EnvLookup& env);

// WebKit's WebDriver starts its browser with "--automation": only then may
// an automation session attach to the window.
bool automation_requested(std::span<const std::string_view> arguments);

}  // namespace marlin::lib

#endif
