// The check that an installer is the one the release signer signed.
#pragma once

#include <string_view>

#include "core/crypto/bytes.hpp"
#include "core/crypto/minisign.hpp"
#include "core/models/error_record.hpp"
#include "core/text/semver.hpp"

namespace marlin::self_update {

// Decodes `signature_text` (the Base64 text of a whole minisign signature
// file), verifies it over `installer` with `key` (prehashed or legacy
// format), and, when `require_signed_version`, requires the trusted
// comment's first tab-separated field that begins "version:" to name
// `version`: leading "v"s dropped, compared as semantic versions when both
// parse (build parts included), else as texts. The comment is looked at
// only once its signature has been verified. Any failure is
// "LAUNCHER_UPDATE_SIGNATURE".
Result<void> verify_installer_signature(const crypto::MinisignPublicKey& key, std::string_view signature_text,
                                        crypto::ByteView installer, const text::SemanticVersion& version,
                                        bool require_signed_version);

}  // namespace marlin::self_update
