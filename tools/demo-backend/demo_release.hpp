// The launcher release the demo offers: a version newer than the
// launcher's, its installer and the installer's minisign signature.
#pragma once

#include <filesystem>
#include <string>

#include "demo_layout.hpp"
#include "minisign_signer.hpp"

namespace marlin::demo {

// A program the launcher can start on Linux. It installs nothing: it
// writes a marker file when MARLIN_DEMO_INSTALLER_MARKER names one (its
// version and arguments, then "pid N", the process that becomes the new
// launcher), prints a line and, as a real installer does, starts the
// installed `launcher` again once the launcher that started it has ended
// (with an empty path it ends there).
std::string installer_program(const std::filesystem::path& launcher);

// Writes the installer and its signature (Base64 text of the signature
// file, as the release document carries it).
void publish_release(const DemoFolder& folder, const test_support::MinisignSigner& signer,
                     const std::filesystem::path& launcher);

// The release document for an API on `origin` ("https://127.0.0.1:8443").
std::string release_document(const std::string& origin, const std::string& signature);

// The installer's path on the API host.
std::string installer_path();

}  // namespace marlin::demo
