#include "demo_release.hpp"

#include "core/json/writer.hpp"
#include "demo_files.hpp"

namespace marlin::demo {

std::string installer_program() {
    return "#!/bin/sh\n"
           "# The demo's launcher installer: it installs nothing, it only shows that\n"
           "# the launcher started it.\n"
           "if [ -n \"${MARLIN_DEMO_INSTALLER_MARKER:-}\" ]; then\n"
           "    printf '%s\\n' \"" + std::string(release_version) + " $*\" > \"$MARLIN_DEMO_INSTALLER_MARKER\"\n"
           "fi\n"
           "echo \"L2 Marlin Launcher " + std::string(release_version) + " demo installer started ($*); nothing to install\"\n"
           "exit 0\n";
}

std::string installer_path() {
    return "/downloads/launcher/L2MarlinLauncher-" + std::string(release_version) + "-x64-setup.exe";
}

void publish_release(const DemoFolder& folder, const test_support::MinisignSigner& signer) {
    std::filesystem::create_directories(folder.release());
    const std::string installer = installer_program();
    write_program(folder.installer(), installer);
    write_file(folder.installer_signature(),
               signer.signature_text(installer, test_support::release_trusted_comment(release_version)));
}

std::string release_document(const std::string& origin, const std::string& signature) {
    std::string out;
    json::Writer(out)
        .begin_object()
        .field("version", std::string(release_version))
        .field("notes", std::string("Demo release of the L2 Marlin Launcher."))
        .field("pub_date", std::string("2026-12-01T12:00:00Z"))
        .field("url", origin + installer_path())
        .field("signature", signature)
        .end_object();
    return out;
}

}  // namespace marlin::demo
