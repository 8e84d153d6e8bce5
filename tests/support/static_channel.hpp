// An update channel as static files, for a web server that serves a folder
// as it is: under the API base path and the update root, the signed
// manifest of a client, its signature (whatever query asks for it) and each
// file's bytes under their digest.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "manifest_signing.hpp"

namespace marlin::test_support {

// The path below the served folder that the API base "/api/launcher" names.
inline constexpr std::string_view kStaticApiBasePath = "api/launcher";

// Writes the channel of `files` (path to bytes, all plain objects) into
// `root` and returns the manifest's digest.
std::string write_static_channel(const std::filesystem::path& root, const std::map<std::string, std::string>& files,
                                 const TestSigningKey& key);

}  // namespace marlin::test_support
