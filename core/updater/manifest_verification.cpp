#include "core/updater/manifest_verification.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/crypto/sha256.hpp"
#include "core/runtime/join_handle.hpp"
#include "core/runtime/spawn.hpp"
#include "core/text/rfc3339.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/path_rule.hpp"

namespace marlin::updater {
namespace {

models::Unexpected manifest_error() noexcept { return models::fail(Code::UPDATE_MANIFEST); }
models::Unexpected signature_error() noexcept { return models::fail(Code::UPDATE_SIGNATURE); }

bool ascii_alnum(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool version_valid(std::string_view version) noexcept {
    if (version.empty() || version.size() > kMaxVersionBytes) return false;
    if (!ascii_alnum(version.front())) return false;
    for (const char c : version.substr(1)) {
        if (!ascii_alnum(c) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

bool digest_text(std::string_view text) noexcept { return crypto::is_sha256_hex(text, crypto::HexCase::lower); }

// The keys (lower-cased paths) of every file and obsolete path, for the
// duplicate check and the ancestor walk, which looks up every folder above
// every key. The keys lie one after another in one buffer and are found
// through an open-addressed table of their indexes: a string and a hash
// node of their own for each of 100,000 keys cost as much as reading the
// whole manifest.
class KeySet {
public:
    // Room for `count` keys; the table never grows.
    // Room for `count` keys of `bytes` in all (an ASCII key is as long as
    // its path); the table never grows.
    KeySet(std::size_t count, std::size_t bytes) {
        std::size_t slots = 16;
        while (slots < count * 2) slots <<= 1;
        slots_.assign(slots, 0);
        keys_.reserve(count);
        text_.reserve(bytes);
    }

    // Adds the path's key; "UPDATE_PATH" when it was there already.
    Result<void> insert(std::string_view path) {
        const std::size_t offset = text_.size();
        if (!append_lower_case(path)) return std::unexpected(path_error());
        const std::string_view key(text_.data() + offset, text_.size() - offset);
        std::size_t slot = std::hash<std::string_view>{}(key) & (slots_.size() - 1);
        for (; slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1)) {
            if (view(slots_[slot] - 1) == key) {
                text_.resize(offset);
                return std::unexpected(path_error());
            }
        }
        if (keys_.size() + 1 >= slots_.size() || keys_.size() >= UINT32_MAX - 1) {
            text_.resize(offset);
            return std::unexpected(path_error());
        }
        keys_.push_back(Key{offset, key.size()});
        slots_[slot] = static_cast<std::uint32_t>(keys_.size());
        return {};
    }

    bool contains(std::string_view key) const noexcept {
        for (std::size_t slot = std::hash<std::string_view>{}(key) & (slots_.size() - 1); slots_[slot] != 0;
             slot = (slot + 1) & (slots_.size() - 1)) {
            if (view(slots_[slot] - 1) == key) return true;
        }
        return false;
    }

    std::size_t size() const noexcept { return keys_.size(); }
    std::string_view view(std::size_t index) const noexcept {
        return std::string_view(text_.data() + keys_[index].offset, keys_[index].length);
    }

private:
    struct Key {
        std::size_t offset;
        std::size_t length;
    };

    // The key of an ASCII path is its ASCII lower case, written in place;
    // any other goes through the full mapping.
    bool append_lower_case(std::string_view path) {
        const std::size_t at = text_.size();
        text_.resize(at + path.size());
        char* out = text_.data() + at;
        bool ascii = true;
        for (std::size_t i = 0; i < path.size(); ++i) {
            const char c = path[i];
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if (ascii) return true;
        text_.resize(at);
        auto key = lower_case(path);
        if (!key) return false;
        text_ += *key;
        return true;
    }

    std::string text_;
    std::vector<Key> keys_;
    // 0 for a free slot, else the key's index plus one.
    std::vector<std::uint32_t> slots_;
};

// The compressed object, when there is one, as stored_valid says.
bool object_valid(const models::Stored* stored) noexcept {
    if (stored == nullptr) return true;
    return stored->size >= 1 && stored->size <= kMaxFileSize && digest_text(stored->sha256);
}

}  // namespace

bool stored_valid(const std::optional<models::Stored>& stored) noexcept {
    return object_valid(stored ? &*stored : nullptr);
}

bool entry_invalid(const models::Variant& low) noexcept {
    return !digest_text(low.sha256) || low.size > kMaxFileSize || !stored_valid(low.zstd);
}

namespace {

// The checks of one file that look at nothing but the file: its path, the
// exclusions, its digest, its size and its other forms (checks 8a to 8f).
Result<void> file_valid(const models::Entry& entry, const text::GlobSet& excluded) {
    if (auto valid = validate_relative_path(entry.path, PathKind::file); !valid) return valid;
    if (excluded.matches(entry.path)) return manifest_error();
    if (!digest_text(entry.sha256)) return manifest_error();
    if (entry.size > kMaxFileSize) return manifest_error();
    if (!object_valid(entry.zstd.get())) return manifest_error();
    if (entry.low && entry_invalid(*entry.low)) return manifest_error();
    return {};
}

struct FileFault {
    std::size_t index;
    ErrorRecord error;
};

// The first of `files` in order that fails file_valid.
std::optional<FileFault> first_fault_in(std::span<const models::Entry> files, std::size_t offset,
                                        const text::GlobSet& excluded) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (auto valid = file_valid(files[i], excluded); !valid) return FileFault{offset + i, valid.error()};
    }
    return std::nullopt;
}

// Files checked by one thread at least; a manifest of fewer is checked on
// the calling thread alone.
constexpr std::size_t kFilesPerThread = 8'192;
constexpr std::size_t kMaxCheckingThreads = 4;

// The first file in order that fails file_valid. The checks of different
// files are independent, so they are split among a few threads, the first
// part on the calling one; only the duplicate test needs the order.
std::optional<FileFault> first_file_fault(std::span<const models::Entry> files, const text::GlobSet& excluded) {
    const std::size_t parts = std::clamp<std::size_t>(files.size() / kFilesPerThread, 1, kMaxCheckingThreads);
    const std::size_t part_size = (files.size() + parts - 1) / parts;
    const auto part = [&](std::size_t k) {
        const std::size_t begin = std::min(files.size(), k * part_size);
        return std::pair{begin, files.subspan(begin, std::min(part_size, files.size() - begin))};
    };
    std::vector<std::optional<runtime::JoinHandle<std::optional<FileFault>>>> helpers(parts);
    // The helpers use the caller's files: each is waited for before they
    // may go.
    struct JoinAll {
        decltype(helpers)& all;
        ~JoinAll() {
            for (auto& helper : all) {
                if (helper) (void)helper->join_result();
            }
        }
    } join_all{helpers};
    for (std::size_t k = 1; k < parts; ++k) {
        try {
            helpers[k] = runtime::spawn_blocking(
                [&excluded, range = part(k)] { return first_fault_in(range.second, range.first, excluded); });
        } catch (...) {
            // No thread to spare: that part is checked here below.
        }
    }
    for (std::size_t k = 0; k < parts; ++k) {
        std::optional<FileFault> fault;
        auto outcome =
            helpers[k] ? helpers[k]->join_result()
                       : runtime::TaskOutcome<std::optional<FileFault>>(std::unexpected(runtime::JoinError::cancel()));
        helpers[k].reset();
        if (outcome) {
            fault = std::move(*outcome);
        } else {
            // Not started, or it failed (out of memory): checked here.
            const auto [begin, range] = part(k);
            fault = first_fault_in(range, begin, excluded);
        }
        if (fault) return fault;
    }
    return std::nullopt;
}

Result<models::Manifest> read_manifest(crypto::ByteView manifest) {
    const std::string_view text(reinterpret_cast<const char*>(manifest.data()), manifest.size());
    auto parsed = models::Manifest::deserialize(text);
    if (!parsed) return manifest_error();
    models::Manifest& m = *parsed;

    if (!version_valid(m.version)) return manifest_error();
    if (m.files.size() > kMaxManifestFiles || m.obsolete.size() > kMaxObsoletePaths) return manifest_error();
    if (!text::DateTime::parse(m.created_at)) return manifest_error();

    auto excluded = exclusion_globs(m.exclusions);
    if (!excluded) return std::unexpected(excluded.error());

    // Each file in order: its own checks, then its key. The own checks of
    // every file are made first; the keys of the files before the first
    // that fails them then say whether a duplicate comes earlier still.
    const auto fault = first_file_fault(m.files, *excluded);
    const std::size_t sound = fault ? fault->index : m.files.size();
    std::size_t key_bytes = 0;
    for (const models::Entry& entry : m.files) key_bytes += entry.path.size();
    for (const std::string& path : m.obsolete) key_bytes += path.size();
    KeySet keys(m.files.size() + m.obsolete.size(), key_bytes);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < sound; ++i) {
        // At most 100,000 entries of at most 16 GiB each: no overflow.
        total += m.files[i].size;
        if (auto inserted = keys.insert(m.files[i].path); !inserted) return std::unexpected(inserted.error());
    }
    if (fault) return std::unexpected(fault->error);
    if (total > kMaxTotalSize) return manifest_error();

    for (const std::string& path : m.obsolete) {
        if (auto valid = validate_relative_path(path, PathKind::file); !valid) return std::unexpected(valid.error());
        if (excluded->matches(path)) return std::unexpected(path_error());
        if (auto inserted = keys.insert(path); !inserted) return std::unexpected(inserted.error());
    }

    // The folders above the last key are known to be no key (the set is
    // complete): the walk of the next one stops at the first folder it
    // shares with them, which for files of one folder is at once.
    std::string_view cleared;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::string_view ancestor = keys.view(i);
        const auto parent = ancestor.rfind('/');
        for (auto slash = parent; slash != std::string_view::npos; slash = ancestor.rfind('/')) {
            ancestor = ancestor.substr(0, slash);
            if (cleared.starts_with(ancestor) &&
                (cleared.size() == ancestor.size() || cleared[ancestor.size()] == '/')) {
                break;
            }
            if (keys.contains(ancestor)) return std::unexpected(path_error());
        }
        cleared = parent == std::string_view::npos ? std::string_view() : keys.view(i).substr(0, parent);
    }
    return std::move(*parsed);
}

}  // namespace

ManifestVerification::ManifestVerification(crypto::ByteView manifest) : manifest_(manifest) {
    // The signature's hash over the whole manifest takes about as long as
    // reading it, so the reading runs beside it. The reader is strict and
    // bounded, and what it gives is used only once the signature is known
    // good: an unsigned manifest is refused as such, whatever its reading
    // found.
    try {
        reading_ = runtime::spawn_blocking([manifest] { return read_manifest(manifest); });
    } catch (...) {
        reading_.reset();
    }
}

ManifestVerification::~ManifestVerification() {
    // The reading uses the caller's bytes: it is waited for before they may
    // go.
    if (reading_) (void)reading_->join_result();
}

Result<models::Manifest> ManifestVerification::finish(crypto::ByteView signature, const crypto::Ed25519PublicKey& key) {
    if (signature.size() != crypto::kEd25519SignatureSize) return signature_error();
    const bool good = crypto::ed25519_verify(key, manifest_, signature);
    runtime::TaskOutcome<Result<models::Manifest>> read = std::unexpected(runtime::JoinError::cancel());
    if (reading_) read = reading_->join_result();
    reading_.reset();
    if (!good) return signature_error();
    // A reading that could not start, or that failed (out of memory), is
    // done here.
    if (!read) return read_manifest(manifest_);
    return std::move(*read);
}

Result<models::Manifest> verify_manifest(crypto::ByteView manifest, crypto::ByteView signature,
                                         const crypto::Ed25519PublicKey& key) {
    if (signature.size() != crypto::kEd25519SignatureSize) return signature_error();
    return ManifestVerification(manifest).finish(signature, key);
}

}  // namespace marlin::updater
