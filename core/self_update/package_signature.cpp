/*
 * Decides whether installer bytes carry a valid minisign signature and, on request, whether the
 * signed comment names the expected version. Every refusal gives the same code, so a caller cannot
 * tell a bad signature from a wrong version.
 */
#include "core/self_update/package_signature.hpp"

#include <optional>
#include <string>

namespace marlin::self_update {

namespace {

constexpr Code kSignature = Code::LAUNCHER_UPDATE_SIGNATURE;
constexpr std::string_view kVersionField = "version:";

// For "timestamp:1\tversion:0.2.0" the first tab is at 11, so the second field starts at 12 and
// "0.2.0" is returned. The result is a view into `comment`, which must outlive it.
std::optional<std::string_view> signed_version(std::string_view comment) {
    std::size_t start = 0;
    // Equality is allowed so that an empty comment, or one ending in a tab, still gives a last,
    // empty field; substr accepts that position.
    while (start <= comment.size()) {
        const std::size_t tab = comment.find('\t', start);
        const std::string_view field =
            comment.substr(start, tab == std::string_view::npos ? comment.npos : tab - start);
        if (field.starts_with(kVersionField)) return field.substr(kVersionField.size());
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return std::nullopt;
}

bool names_version(std::string_view signed_text, const text::SemanticVersion& version) {
    const std::string_view text = text::drop_leading_v(signed_text);
    if (const auto parsed = text::SemanticVersion::parse(text)) return *parsed == version;
    // Reached when the signed text is no semantic version; it must then match to the letter.
    return text == version.to_string();
}

}  // namespace

Result<void> verify_installer_signature(const crypto::MinisignPublicKey& key, std::string_view signature_text,
                                        crypto::ByteView installer, const text::SemanticVersion& version,
                                        bool require_signed_version) {
    const auto signature = crypto::MinisignSignature::from_base64_file(signature_text);
    if (!signature) return models::fail(kSignature);
    if (!crypto::minisign_verify(key, *signature, installer, crypto::LegacySignatures::accept)) {
        return models::fail(kSignature);
    }
    if (require_signed_version) {
        const auto signed_text = signed_version(signature->trusted_comment);
        if (!signed_text || !names_version(*signed_text, version)) return models::fail(kSignature);
    }
    return {};
}

}  // namespace marlin::self_update
