#include "core/updater/manifest_verification.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/crypto/sha256.hpp"
#include "core/text/rfc3339.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/path_rule.hpp"

namespace marlin::updater {
namespace {

models::Unexpected manifest_error() noexcept { return models::fail(Code::UPDATE_MANIFEST); }
models::Unexpected signature_error() noexcept { return models::fail(Code::UPDATE_SIGNATURE); }

bool ascii_alnum(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool version_valid(std::string_view version) noexcept {
    if (version.empty() || version.size() > max_version_bytes) return false;
    if (!ascii_alnum(version.front())) return false;
    for (const char c : version.substr(1)) {
        if (!ascii_alnum(c) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

bool digest_text(std::string_view text) noexcept { return crypto::is_sha256_hex(text, crypto::HexCase::lower); }

// The keys of every file and obsolete path, hashed: the ancestor walk looks
// up every folder above every key. The transparent hash lets it look up
// views without copying.
struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
};
using KeySet = std::unordered_set<std::string, KeyHash, std::equal_to<>>;

// Inserts the path's key; "UPDATE_PATH" when it was there already.
Result<void> insert_key(KeySet& keys, std::string_view path) {
    auto key = lower_case(path);
    if (!key) return std::unexpected(path_error());
    if (!keys.insert(std::move(*key)).second) return std::unexpected(path_error());
    return {};
}

// The compressed object, when there is one, as stored_valid says.
bool object_valid(const models::Stored* stored) noexcept {
    if (stored == nullptr) return true;
    return stored->size >= 1 && stored->size <= max_file_size && digest_text(stored->sha256);
}

}  // namespace

bool stored_valid(const std::optional<models::Stored>& stored) noexcept { return object_valid(stored ? &*stored : nullptr); }

bool entry_invalid(const models::Variant& low) noexcept {
    return !digest_text(low.sha256) || low.size > max_file_size || !stored_valid(low.zstd);
}

Result<models::Manifest> verify_manifest(crypto::ByteView manifest, crypto::ByteView signature,
                                         const crypto::Ed25519PublicKey& key) {
    if (signature.size() != crypto::ed25519_signature_size) return signature_error();
    if (!crypto::ed25519_verify(key, manifest, signature)) return signature_error();

    const std::string_view text(reinterpret_cast<const char*>(manifest.data()), manifest.size());
    auto parsed = models::Manifest::deserialize(text);
    if (!parsed) return manifest_error();
    models::Manifest& m = *parsed;

    if (!version_valid(m.version)) return manifest_error();
    if (m.files.size() > max_manifest_files || m.obsolete.size() > max_obsolete_paths) return manifest_error();
    if (!text::DateTime::parse(m.created_at)) return manifest_error();

    auto excluded = exclusion_globs(m.exclusions);
    if (!excluded) return std::unexpected(excluded.error());

    KeySet keys;
    keys.reserve(m.files.size() + m.obsolete.size());
    std::uint64_t total = 0;
    for (const models::Entry& entry : m.files) {
        if (auto valid = validate_relative_path(entry.path, false); !valid) return std::unexpected(valid.error());
        if (excluded->matches(entry.path)) return manifest_error();
        if (!digest_text(entry.sha256)) return manifest_error();
        if (entry.size > max_file_size) return manifest_error();
        if (!object_valid(entry.zstd.get())) return manifest_error();
        if (entry.low && entry_invalid(*entry.low)) return manifest_error();
        // At most 100,000 entries of at most 16 GiB each: no overflow.
        total += entry.size;
        if (auto inserted = insert_key(keys, entry.path); !inserted) return std::unexpected(inserted.error());
    }
    if (total > max_total_size) return manifest_error();

    for (const std::string& path : m.obsolete) {
        if (auto valid = validate_relative_path(path, false); !valid) return std::unexpected(valid.error());
        if (excluded->matches(path)) return std::unexpected(path_error());
        if (auto inserted = insert_key(keys, path); !inserted) return std::unexpected(inserted.error());
    }

    for (const std::string& key : keys) {
        std::string_view ancestor = key;
        for (auto slash = ancestor.rfind('/'); slash != std::string_view::npos; slash = ancestor.rfind('/')) {
            ancestor = ancestor.substr(0, slash);
            if (keys.contains(ancestor)) return std::unexpected(path_error());
        }
    }
    return std::move(*parsed);
}

}  // namespace marlin::updater
