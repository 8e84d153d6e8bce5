// The self-update component as the launcher uses it, built from the
// self-update settings: it reads release documents against the running
// version, verifies installers with the configured key, and knows the
// installer's arguments for the configured mode.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/crypto/bytes.hpp"
#include "core/crypto/minisign.hpp"
#include "core/json/value.hpp"
#include "core/models/error_record.hpp"
#include "core/self_update/release_document.hpp"
#include "core/self_update/settings.hpp"
#include "core/text/semver.hpp"

namespace marlin::self_update {

class UpdateComponent {
public:
    // "LAUNCHER_UPDATE_METADATA" when the running version is not a semantic
    // version, the key text is not a minisign public key in its Base64
    // form, or the install mode is not "passive".
    static Result<UpdateComponent> create(const SelfUpdateSettings& settings);

    // See read_release_document.
    Result<std::optional<ReleaseRecord>> read_release(const json::Value& document) const;

    // See verify_installer_signature; the release's own version is the one
    // the signature must name.
    Result<void> verify(const ReleaseRecord& release, crypto::ByteView installer) const;

    // What the installer is started with, after its own path.
    const std::vector<std::string>& installer_arguments() const noexcept { return arguments_; }

private:
    UpdateComponent(text::SemanticVersion current, crypto::MinisignPublicKey key, bool require_signed_version,
                    std::vector<std::string> arguments)
        : current_(std::move(current)),
          key_(key),
          require_signed_version_(require_signed_version),
          arguments_(std::move(arguments)) {}

    text::SemanticVersion current_;
    crypto::MinisignPublicKey key_;
    bool require_signed_version_;
    std::vector<std::string> arguments_;
};

}  // namespace marlin::self_update
