/*
 * Produces the release that the demo offers: a shell script in the installer's place, its
 * signature and the JSON document that announces them. The script is composed once, and the same
 * string is both written and signed, because a signature holds for exact bytes only. The version
 * constant runs through the script, the download path and the document, so these agree.
 */
#include "demo_release.hpp"

#include "core/json/writer.hpp"
#include "demo_files.hpp"

namespace marlin::demo {

std::string installer_program(const std::filesystem::path& launcher) {
    const std::string version(kReleaseVersion);
    // The parent's executable is compared by resolved path, since /proc gives it in that form.
    // Once the parent has ended, the lookup under its old process id yields nothing and the loop
    // stops. After 300 rounds of 0.1 seconds, about half a minute, the launcher is started even if
    // the parent still runs.
    return "#!/bin/sh\n"
           "# The demo's launcher installer: it installs nothing. Like a real installer\n"
           "# it waits for the launcher it replaces to end, then starts the installed\n"
           "# launcher again (which may well find this same release once more).\n"
           "launcher=" +
           shell_quoted(launcher.string()) +
           "\n"
           "if [ -n \"${MARLIN_DEMO_INSTALLER_MARKER:-}\" ]; then\n"
           "    printf '%s\\n' \"" +
           version +
           " $*\" \"pid $$\" > \"$MARLIN_DEMO_INSTALLER_MARKER\"\n"
           "fi\n"
           "echo \"L2 Marlin Launcher " +
           version +
           " demo installer started ($*); nothing to install\"\n"
           "[ -n \"$launcher\" ] || exit 0\n"
           "installed=$(readlink -f -- \"$launcher\") || exit 1\n"
           "# The launcher that started this installer is its parent until it ends;\n"
           "# a second launcher before then would only hand over to it.\n"
           "waited=0\n"
           "while [ \"$(readlink \"/proc/$PPID/exe\" 2>/dev/null)\" = \"$installed\" ] && [ \"$waited\" -lt 300 ]; do\n"
           "    sleep 0.1\n"
           "    waited=$((waited + 1))\n"
           "done\n"
           "# Not from this folder: the new launcher removes it.\n"
           "cd / || exit 1\n"
           "exec \"$launcher\"\n";
}

std::string installer_path() {
    return "/downloads/launcher/L2MarlinLauncher-" + std::string(kReleaseVersion) + "-x64-setup.exe";
}

void publish_release(const DemoFolder& folder, const test_support::MinisignSigner& signer,
                     const std::filesystem::path& launcher) {
    std::filesystem::create_directories(folder.release());
    const std::string installer = installer_program(launcher);
    write_program(folder.installer(), installer);
    write_file(folder.installer_signature(),
               signer.signature_text(installer, test_support::release_trusted_comment(kReleaseVersion)));
}

// The signature goes in as the text the caller read from the signature file. `origin` carries no
// closing slash, because the installer path begins with one.
std::string release_document(const std::string& origin, const std::string& signature) {
    std::string out;
    json::Writer(out)
        .begin_object()
        .field("version", std::string(kReleaseVersion))
        .field("notes", std::string("Demo release of the L2 Marlin Launcher."))
        .field("pub_date", std::string("2026-12-01T12:00:00Z"))
        .field("url", origin + installer_path())
        .field("signature", signature)
        .end_object();
    return out;
}

}  // namespace marlin::demo
