#include "core/updater/verification_cache.hpp"

#include <utility>

#include "core/crypto/hex.hpp"
#include "core/crypto/sha256.hpp"
#include "core/json/json.hpp"
#include "core/platform/atomic_replace.hpp"
#include "core/platform/file_read.hpp"
#include "core/platform/file_stamp.hpp"
#include "core/platform/log.hpp"

namespace marlin::updater {

std::string installation_key(std::string_view canonical_path) { return crypto::sha256_hex(canonical_path); }

std::filesystem::path cache_file_path(const std::filesystem::path& cache_dir, std::string_view installation_key) {
    std::string name(installation_key);
    name += ".json";
    return cache_dir / name;
}

bool cache_file_wanted(const std::filesystem::path& cache_file) {
    const auto stat = platform::stat_path(cache_file.string(), true);
    return stat && stat->size < cache_file_limit;
}

namespace {

constexpr auto cache_read_limit = static_cast<std::size_t>(cache_file_limit - 1);

// The cache file's pieces; a failing read ends the bytes and is noted.
class CachePieces final : public json::PlainSource {
public:
    explicit CachePieces(platform::FileChunks& file) noexcept : file_(file) {}

    std::size_t read(char* into, std::size_t room) override {
        const auto got = file_.read(into, room);
        if (got) return *got;
        failed_ = true;
        return 0;
    }
    bool failed() const noexcept { return failed_; }

private:
    platform::FileChunks& file_;
    bool failed_ = false;
};

}  // namespace

std::optional<std::string> read_cache_file(bool read, const std::filesystem::path& cache_file) {
    if (!read) return std::nullopt;
    auto bytes = platform::read_file(cache_file, cache_read_limit);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::optional<models::CacheRecord> parse_cache_record(const std::optional<std::string>& bytes) {
    if (!bytes) return std::nullopt;
    auto record = models::CacheRecord::deserialize(*bytes);
    if (!record) return std::nullopt;
    return std::move(*record);
}

std::optional<models::CacheRecord> load_cache_record(bool read, const std::filesystem::path& cache_file) {
    if (!read) return std::nullopt;
    auto file = platform::FileChunks::open(cache_file, cache_read_limit);
    // The opening rules of read_cache_file: it fails the same way.
    if (!file) return std::nullopt;
    CachePieces pieces(*file);
    auto plain = models::CacheRecord::read_plain(pieces);
    // A read error, or a file grown past the limit: read whole it fails too.
    if (pieces.failed()) return std::nullopt;
    if (plain) return plain;
    return parse_cache_record(read_cache_file(true, cache_file));
}

std::optional<models::CacheRecord> accept_cache_record(std::optional<models::CacheRecord> record,
                                                       std::string_view installation_key,
                                                       std::optional<std::uint64_t> root_created) {
    if (!record) return std::nullopt;
    if (record->format != models::CacheRecord::current_format) return std::nullopt;
    if (record->installation != installation_key) return std::nullopt;
    if (record->root_created != root_created) return std::nullopt;
    if (!crypto::is_hex(record->manifest, 64, crypto::HexCase::any)) return std::nullopt;
    return record;
}

std::optional<models::CachedFiles> take_root_info(std::optional<models::CacheRecord> record) {
    if (!record) return std::nullopt;
    return std::move(record->files);
}

std::optional<models::Stamp> file_stamp(const Metadata& metadata) noexcept {
    if (!metadata.modified || !metadata.created) return std::nullopt;
    return models::Stamp{metadata.length, *metadata.modified, *metadata.created};
}

Result<void> write_cache_record(const std::filesystem::path& cache_file, const models::CacheRecord& record) {
    try {
        const std::string text = json::to_bytes(record);
        if (auto written = platform::replace_file_atomically(cache_file, text); !written) {
            return std::unexpected(write_error(written.error()));
        }
        return {};
    } catch (...) {
        platform::log::caught("marlin-updater", "write_cache_record");
        // Only the text's allocation can throw.
        return std::unexpected(write_error());
    }
}

}  // namespace marlin::updater
