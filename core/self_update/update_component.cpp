/*
 * Binds the running version, the signing key and the signature rule together once, so that reading
 * a release document and verifying an installer use the same configuration.
 */
#include "core/self_update/update_component.hpp"

#include "core/self_update/package_signature.hpp"

namespace marlin::self_update {

// All three settings are checked before anything is built; they share one error code, so the
// caller cannot tell which was refused.
Result<UpdateComponent> UpdateComponent::create(const SelfUpdateSettings& settings) {
    auto current = text::SemanticVersion::parse(settings.current_version);
    auto key = crypto::MinisignPublicKey::from_base64_file(settings.public_key);
    if (!current || !key || settings.install_mode != "passive") return models::fail(Code::LAUNCHER_UPDATE_METADATA);
    // The installer's passive mode: progress shown, no questions asked, and
    // told that it updates an installed launcher.
    std::vector<std::string> arguments = {"/P", "/UPDATE"};
    return UpdateComponent(std::move(*current), *key, settings.require_signed_version, std::move(arguments));
}

Result<std::optional<ReleaseRecord>> UpdateComponent::read_release(const json::Value& document) const {
    return read_release_document(document, current_);
}

// The signature text comes from the release record, the key from the settings.
Result<void> UpdateComponent::verify(const ReleaseRecord& release, crypto::ByteView installer) const {
    return verify_installer_signature(key_, release.signature, installer, release.version, require_signed_version_);
}

}  // namespace marlin::self_update
