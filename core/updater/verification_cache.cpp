#include "core/updater/verification_cache.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "core/crypto/hex.hpp"
#include "core/crypto/sha256.hpp"
#include "core/json/json.hpp"
#include "core/platform/atomic_replace.hpp"
#include "core/platform/file_read.hpp"
#include "core/platform/file_stamp.hpp"
#include "core/platform/log.hpp"
#include "core/updater/log_domain.hpp"

namespace marlin::updater {

std::string installation_key(std::string_view canonical_path) { return crypto::sha256_hex(canonical_path); }

std::filesystem::path cache_file_path(const std::filesystem::path& cache_dir, std::string_view installation_key) {
    std::string name(installation_key);
    name += ".json";
    return cache_dir / name;
}

bool cache_file_wanted(const std::filesystem::path& cache_file) {
    const auto stat = platform::stat_path(cache_file.string(), platform::LastLink::follow);
    return stat && stat->size < kCacheFileLimit;
}

namespace {

constexpr auto kCacheReadLimit = static_cast<std::size_t>(kCacheFileLimit - 1);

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

std::optional<std::string> read_cache_file(const std::filesystem::path& cache_file) {
    auto bytes = platform::read_file(cache_file, kCacheReadLimit);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::optional<models::CacheRecord> parse_cache_record(const std::optional<std::string>& bytes) {
    if (!bytes) return std::nullopt;
    auto record = models::CacheRecord::deserialize(*bytes);
    if (!record) return std::nullopt;
    return std::move(*record);
}

namespace {

// The record with each of its files handed to `file`, the record itself
// coming back without them: the plain form read piece by piece, any other
// form then read whole (`restart` is called first: `file` may have received
// files of the plain attempt).
std::optional<models::CacheRecord> read_record(const std::filesystem::path& cache_file,
                                               const models::CachedFileSink& file,
                                               const std::function<void()>& restart) {
    auto chunks = platform::FileChunks::open(cache_file, kCacheReadLimit);
    // The opening rules of read_cache_file: it fails the same way.
    if (!chunks) return std::nullopt;
    CachePieces pieces(*chunks);
    auto plain = models::CacheRecord::read_plain(pieces, file);
    // A read error, or a file grown past the limit: read whole it fails too.
    if (pieces.failed()) return std::nullopt;
    if (plain) return plain;
    restart();
    auto whole = parse_cache_record(read_cache_file(cache_file));
    if (!whole) return std::nullopt;
    for (const auto& [path, cached] : whole->files) file(path, cached);
    whole->files.clear();
    return whole;
}

// The planned files by their exact paths. When a record lists the files
// in the plan's order, the file after the last one found is the one; the
// table of every path is made only when that fails once.
class PlanPaths {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    explicit PlanPaths(std::span<const PlannedFile> plan) noexcept : plan_(plan) {}

    std::size_t find(std::string_view path) {
        if (next_ < plan_.size() && plan_[next_].path() == path) return next_++;
        if (slots_.empty()) index();
        for (std::size_t slot = slot_of(path); slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1)) {
            const std::size_t at = slots_[slot] - 1;
            if (plan_[at].path() == path) {
                next_ = at + 1;
                return at;
            }
        }
        return kNone;
    }

private:
    std::size_t slot_of(std::string_view path) const noexcept {
        return std::hash<std::string_view>{}(path) & (slots_.size() - 1);
    }

    // A plan holds at most a manifest's files, far fewer than 2^32; a path
    // planned twice is found at its first place.
    void index() {
        std::size_t size = 16;
        while (size < plan_.size() * 2) size <<= 1;
        slots_.assign(size, 0);
        for (std::size_t i = 0; i < plan_.size(); ++i) {
            std::size_t slot = slot_of(plan_[i].path());
            bool known = false;
            for (; slots_[slot] != 0 && !known; slot = (slot + 1) & (slots_.size() - 1)) {
                known = plan_[slots_[slot] - 1].path() == plan_[i].path();
            }
            if (!known) slots_[slot] = static_cast<std::uint32_t>(i + 1);
        }
    }

    std::span<const PlannedFile> plan_;
    std::size_t next_ = 0;
    // 0 for a free slot, else the planned file's index plus one.
    std::vector<std::uint32_t> slots_;
};

}  // namespace

bool PlannedRecord::matches_plan() const noexcept {
    return std::all_of(files.begin(), files.end(), [](const RecordedFile& f) { return f.listed && f.planned_digest; });
}

std::optional<PlannedRecord> load_planned_record(bool read, const std::filesystem::path& cache_file,
                                                 std::span<const PlannedFile> plan, std::string_view installation_key,
                                                 std::optional<std::uint64_t> root_created) {
    if (!read) return std::nullopt;
    PlannedRecord out;
    out.files.resize(plan.size());
    PlanPaths paths(plan);
    auto record = read_record(
        cache_file,
        [&](std::string_view path, const models::Cached& cached) {
            const std::size_t at = paths.find(path);
            if (at == PlanPaths::kNone) {
                out.unplanned = true;
                return;
            }
            out.files[at] = RecordedFile{cached.stamp, true, cached.sha256 == plan[at].sha256()};
        },
        [&] {
            out.files.assign(plan.size(), RecordedFile{});
            out.unplanned = false;
        });
    auto accepted = accept_cache_record(std::move(record), installation_key, root_created);
    if (!accepted) return std::nullopt;
    out.manifest = std::move(accepted->manifest);
    return out;
}

std::optional<models::CacheRecord> accept_cache_record(std::optional<models::CacheRecord> record,
                                                       std::string_view installation_key,
                                                       std::optional<std::uint64_t> root_created) {
    if (!record) return std::nullopt;
    if (record->format != models::CacheRecord::kCurrentFormat) return std::nullopt;
    if (record->installation != installation_key) return std::nullopt;
    if (record->root_created != root_created) return std::nullopt;
    if (!crypto::is_hex(record->manifest, 64, crypto::HexCase::any)) return std::nullopt;
    return record;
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
        platform::log::caught(kLogDomain, "write_cache_record");
        // Only the text's allocation can throw.
        return std::unexpected(write_error());
    }
}

}  // namespace marlin::updater
