// Proof and checks of the signed manifest: nothing of the game folder is
// read or written for a manifest that has not passed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/crypto/bytes.hpp"
#include "core/crypto/ed25519.hpp"
#include "core/models/error_record.hpp"
#include "core/models/manifest_records.hpp"
#include "core/runtime/join_handle.hpp"

namespace marlin::updater {

inline constexpr std::size_t kMaxVersionBytes = 64;
inline constexpr std::size_t kMaxManifestFiles = 100'000;
inline constexpr std::size_t kMaxObsoletePaths = 10'000;
inline constexpr std::uint64_t kMaxFileSize = 17'179'869'184;      // 16 GiB
inline constexpr std::uint64_t kMaxTotalSize = 1'099'511'627'776;  // 1 TiB

// True when absent, or when its size is 1 to 16 GiB and its sha256 a
// lower-case digest text.
bool stored_valid(const std::optional<models::Stored>& stored) noexcept;

// True when the low-spec form breaks a rule: its sha256 is not a lower-case
// digest text, its size exceeds 16 GiB, or its own compressed form is not
// valid by stored_valid.
bool entry_invalid(const models::Variant& low) noexcept;

// The manifest exactly as parsed, once every check passed; the first
// failure ends the checks:
//  1. the signature is exactly 64 bytes ("UPDATE_SIGNATURE");
//  2. it is a strict Ed25519 signature of exactly these bytes by `key`
//     ("UPDATE_SIGNATURE");
//  3. the bytes are one Manifest document ("UPDATE_MANIFEST");
//  4. the version is 1 to 64 bytes, an ASCII letter or digit first, then
//     letters, digits, ".", "_", "-" ("UPDATE_MANIFEST");
//  5. at most 100,000 files and 10,000 obsolete paths ("UPDATE_MANIFEST");
//  6. created_at is an RFC 3339 date-time ("UPDATE_MANIFEST");
//  7. the exclusion patterns compile (exclusion_globs: "UPDATE_PATH");
//  8. each file in order: the path rule ("UPDATE_PATH"); not excluded, a
//     lower-case digest, a size up to 16 GiB, a valid compressed form, a
//     valid low-spec form ("UPDATE_MANIFEST"); its path key not seen
//     before ("UPDATE_PATH");
//  9. the files' own sizes total at most 1 TiB ("UPDATE_MANIFEST");
// 10. each obsolete path in order: the path rule, not excluded, its key not
//     seen before among files and obsolete paths (all "UPDATE_PATH");
// 11. no key is a folder above another key ("UPDATE_PATH").
// A path key is the path's full Unicode lower-case mapping.
Result<models::Manifest> verify_manifest(crypto::ByteView manifest, crypto::ByteView signature,
                                         const crypto::Ed25519PublicKey& key);

inline Result<models::Manifest> verify_manifest(std::string_view manifest, std::string_view signature,
                                                const crypto::Ed25519PublicKey& key) {
    return verify_manifest(crypto::as_bytes(manifest), crypto::as_bytes(signature), key);
}

// verify_manifest in two steps, for a caller that has the manifest before
// its signature: the reading (checks 3 to 11) starts on another thread at
// once, and whatever it gives is used only once the signature is known
// good. The manifest's bytes must outlive the object, which waits for its
// reading on every way out.
class ManifestVerification {
public:
    explicit ManifestVerification(crypto::ByteView manifest);
    ~ManifestVerification();
    ManifestVerification(const ManifestVerification&) = delete;
    ManifestVerification& operator=(const ManifestVerification&) = delete;

    // What verify_manifest(manifest, signature, key) gives. Once only.
    Result<models::Manifest> finish(crypto::ByteView signature, const crypto::Ed25519PublicKey& key);

private:
    crypto::ByteView manifest_;
    // None when no thread could be had: the reading then runs on the
    // caller's thread once the signature is good.
    std::optional<runtime::JoinHandle<Result<models::Manifest>>> reading_;
};

}  // namespace marlin::updater
