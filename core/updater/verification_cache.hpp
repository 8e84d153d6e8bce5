// The verification cache: one record per installation in the updater's
// cache folder, naming the files a job verified or installed with their
// stamps and digests, so that a later job hashes only what changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/cache_records.hpp"
#include "core/models/error_record.hpp"
#include "core/updater/confinement.hpp"
#include "core/updater/job_plan.hpp"

namespace marlin::updater {

// A cache file of this length or more is never read.
inline constexpr std::uint64_t kCacheFileLimit = 67'108'864;

// The installation key: SHA-256 of the game folder's canonical path text
// (ConfinedRoot::final_path), 64 lower-case hexadecimal characters. Two
// names of one folder share it; a moved or renamed folder gets a new one.
std::string installation_key(std::string_view canonical_path);

// `cache_dir` / (key + ".json").
std::filesystem::path cache_file_path(const std::filesystem::path& cache_dir, std::string_view installation_key);

// Whether the job reads the cache file at all: its metadata can be read
// (links followed: the folder is the program's own) and it is shorter than
// cache_file_limit.
bool cache_file_wanted(const std::filesystem::path& cache_file);

// The bytes of the cache file when it can be read whole below
// cache_file_limit (also when it grew since cache_file_wanted looked); none
// otherwise.
std::optional<std::string> read_cache_file(const std::filesystem::path& cache_file);

// The record, or none for no bytes or bytes that are not a CacheRecord.
std::optional<models::CacheRecord> parse_cache_record(const std::optional<std::string>& bytes);

// The record when it was made for this installation, else none: format 1;
// `installation` equal to `installation_key` byte for byte; `root_created`
// equal to `root_created` (both absent, or both present and equal); and a
// `manifest` of exactly 64 hexadecimal digits of either case (a digest that
// differs from the current one still makes the record usable: the job
// rewrites it). The files are not looked at here.
std::optional<models::CacheRecord> accept_cache_record(std::optional<models::CacheRecord> record,
                                                       std::string_view installation_key,
                                                       std::optional<std::uint64_t> root_created);

// What an accepted record holds for one planned file.
struct RecordedFile {
    models::Stamp stamp;
    // The record names the file,
    bool listed = false;
    // and with the digest the plan gives it.
    bool planned_digest = false;
};

// An accepted record seen through a plan: its entries by plan index
// instead of a map of paths, which is what a job compares them with.
struct PlannedRecord {
    // The record's manifest digest.
    std::string manifest;
    // One per planned file.
    std::vector<RecordedFile> files;
    // The record names a file that the plan does not.
    bool unplanned = false;

    // Every planned file is listed with its planned digest (stamps are not
    // compared; files the plan does not have do not matter).
    bool matches_plan() const noexcept;
};

// None when `read` is false (the job's cache_file_wanted), else what
// accept_cache_record(parse_cache_record(read_cache_file(cache_file)),
// installation_key, root_created) gives, seen through `plan`,
// without holding the file's bytes beside the record: the plain form that
// write_cache_record writes is read piece by piece (a file in any other form
// is then read whole), and the files of the record are placed by path
// (exactly, letter case included) as they are read, never held as a map.
std::optional<PlannedRecord> load_planned_record(bool read, const std::filesystem::path& cache_file,
                                                 std::span<const PlannedFile> plan, std::string_view installation_key,
                                                 std::optional<std::uint64_t> root_created);

// The stamp of a regular file: its length, last-write and creation times;
// none when either time is unusable (absent, before 1970, beyond 64 bits),
// which makes the file pending.
std::optional<models::Stamp> file_stamp(const Metadata& metadata) noexcept;

// Writes the record's compact JSON by atomic replacement (the cache folder
// is created when missing; a failure leaves the old file as it was).
// "UPDATE_WRITE" for any failure.
Result<void> write_cache_record(const std::filesystem::path& cache_file, const models::CacheRecord& record);

}  // namespace marlin::updater
