// The launcher API serving launcher releases: a FakeLauncherApi whose
// "self-update" route answers a release document and whose host serves
// installers under "/downloads/launcher/", signed by a test signer.
#pragma once

#include <string>
#include <string_view>

#include "fake_launcher_api.hpp"
#include "minisign_signer.hpp"

namespace marlin::test_support {

class FakeReleaseServer {
public:
    FakeReleaseServer();

    test::FakeLauncherApi& api() noexcept { return api_; }
    const MinisignSigner& signer() const noexcept { return signer_; }

    // "/downloads/launcher/L2MarlinLauncher-<version>-x64-setup.exe"
    static std::string installer_path(std::string_view version);
    // The same on this server's origin.
    std::string installer_url(std::string_view version) const;

    // {"version":..., "url":..., "signature":...}
    static std::string document(std::string_view version, std::string_view url, std::string_view signature);

    // Answers the release document of `version` (written as `written`, "v"
    // prefix and all, when given) and serves `installer` with a sound
    // signature whose trusted comment names `version`.
    void publish(std::string_view version, std::string installer, std::string_view written = {});
    // The release document answer alone.
    void answer_document(test::Reply reply);
    // The installer route alone.
    void answer_installer(std::string_view version, test::Reply reply);

    // Installer downloads received.
    std::size_t installer_requests() const;
    // Release document requests received.
    std::size_t document_requests() const;

private:
    test::FakeLauncherApi api_;
    MinisignSigner signer_;
};

}  // namespace marlin::test_support
