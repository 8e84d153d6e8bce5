// The web UI's files as they travel inside the program: each one compressed
// with Brotli, found through an index computed when the program is built,
// decompressed afresh on every request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marlin::config {

struct EmbeddedAsset {
    // A leading "/", then the path inside the build output with "/" separators.
    std::string_view path;
    // The file's bytes as one Brotli stream.
    std::span<const std::uint8_t> data;
};

enum class PolicySourceKind { script, style };

// One source to add to the content-security policy of an HTML page, in its
// policy form ("'sha256-…'").
struct PolicySource {
    PolicySourceKind kind;
    std::string_view text;
};

struct PagePolicySources {
    std::string_view page;
    std::span<const PolicySource> sources;
};

// Exact-match index: `slots` has a power-of-two size; a key's slot is its
// seeded hash masked to that size, and holds the file's position or -1.
struct AssetIndex {
    std::uint64_t seed = 0;
    std::span<const std::int32_t> slots;
};

class EmbeddedAssetTable {
public:
    constexpr EmbeddedAssetTable() = default;
    constexpr EmbeddedAssetTable(std::span<const EmbeddedAsset> files, AssetIndex index,
                                 std::span<const PolicySource> script_hashes,
                                 std::span<const PagePolicySources> page_hashes) noexcept
        : files_(files), index_(index), script_hashes_(script_hashes), page_hashes_(page_hashes) {}

    // The stored record of exactly this key, or null.
    const EmbeddedAsset* find(std::string_view key) const noexcept;

    // The file's decompressed bytes; nothing when the key is not in the table
    // or its data does not decompress.
    std::optional<std::string> get(std::string_view key) const;

    // The sources an HTML page adds to its policy: the script hashes that
    // apply to every page, then the page's own.
    std::vector<PolicySource> policy_sources(std::string_view page) const;

    std::span<const EmbeddedAsset> files() const noexcept { return files_; }
    std::span<const PolicySource> script_hashes() const noexcept { return script_hashes_; }

private:
    std::span<const EmbeddedAsset> files_;
    AssetIndex index_;
    std::span<const PolicySource> script_hashes_;
    std::span<const PagePolicySources> page_hashes_;
};

// Decodes one whole Brotli stream; nothing for a malformed or truncated one.
std::optional<std::string> brotli_decode(std::span<const std::uint8_t> data);

}  // namespace marlin::config
