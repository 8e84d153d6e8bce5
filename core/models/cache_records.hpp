// The records of the verification cache: one file per installation, naming
// every file that a job verified or installed with its identity and digest.
// What the values mean and when a record is trusted is the cache's owner's
// business; these are plain values and their JSON form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/json/plain_reader.hpp"

namespace marlin::models {

// A file's identity: length in bytes, last-write and creation times in
// nanoseconds since 1970. Two stamps are the same file only when all three match.
struct Stamp {
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
    std::uint64_t created = 0;

    static constexpr std::string_view expecting() noexcept { return "struct Stamp"; }
    static constexpr auto json_record() {
        return json::record<Stamp>(expecting(), json::required("size", &Stamp::size),
                                   json::required("modified", &Stamp::modified),
                                   json::required("created", &Stamp::created))
            .array_elements(3, 3);
    }
    static json::Expected<Stamp> deserialize(json::Cursor c);
    // {"size":…,"modified":…,"created":…}
    void serialize(json::Writer& w) const;

    friend bool operator==(const Stamp&, const Stamp&) = default;
};

// One verified file.
struct Cached {
    std::string sha256;
    Stamp stamp;

    static constexpr std::string_view expecting() noexcept { return "struct Cached"; }
    static constexpr auto json_record() {
        return json::record<Cached>(expecting(), json::required("stamp", &Cached::stamp),
                                    json::required("sha256", &Cached::sha256))
            .array_elements(2, 2);
    }
    static json::Expected<Cached> deserialize(json::Cursor c);
    // {"stamp":{…},"sha256":…}
    void serialize(json::Writer& w) const;

    friend bool operator==(const Cached&, const Cached&) = default;
};

// Verified files by path. std::string's ordering compares bytes as
// unsigned, which is the code point order of the UTF-8 texts; the
// transparent comparison finds a path given as a view without copying it.
using CachedFiles = std::map<std::string, Cached, std::less<>>;

// Receives the files of a record one by one as they are read, in the
// order of the bytes (a repeated path comes again; the later value is the
// one that counts). The path and the value last for the call only.
using CachedFileSink = std::function<void(std::string_view path, const Cached& cached)>;

// One cache file.
struct CacheRecord {
    enum class Field : unsigned char { format, installation, root_created, manifest, files };
    static constexpr std::array<std::string_view, 5> kKeys{"format", "installation", "root_created", "manifest",
                                                           "files"};
    // The one format written and accepted.
    static constexpr std::uint32_t kCurrentFormat = 1;

    std::uint32_t format = kCurrentFormat;
    std::string installation;
    // Creation time of the game folder, when it could be read.
    std::optional<std::uint64_t> root_created;
    // SHA-256 of the manifest bytes the record was made for.
    std::string manifest;
    // By path, "/"-separated and relative to the game folder.
    CachedFiles files;

    static constexpr std::string_view expecting() noexcept { return "struct CacheRecord"; }
    static constexpr auto json_record() {
        return json::record<CacheRecord>(expecting(), json::required(kKeys[0], &CacheRecord::format),
                                         json::required(kKeys[1], &CacheRecord::installation),
                                         json::optional(kKeys[2], &CacheRecord::root_created),
                                         json::required(kKeys[3], &CacheRecord::manifest),
                                         json::required(kKeys[4], &CacheRecord::files))
            .array_elements(5, 5)
            .refuse_unknown_keys();
    }
    // A whole cache file. A key beyond the five refuses the record (a later
    // format's file is no record at all); unknown keys inside a Stamp or a
    // Cached are skipped. In "files" a repeated path keeps the later value.
    static json::Expected<CacheRecord> deserialize(std::string_view bytes);
    // The plain form that serialize writes, read piece by piece from
    // `source` (`chunk` bytes at a time): the record deserialize gives for
    // those bytes, or none when they are in any other form (or could not all
    // be read); then only deserialize of the whole text has the answer.
    static std::optional<CacheRecord> read_plain(json::PlainSource& source, std::size_t chunk = 65'536);
    // The same, handing each file to `file` instead of keeping it: the
    // record comes back without files. When the answer is none, `file` may
    // already have received some of the files.
    static std::optional<CacheRecord> read_plain(json::PlainSource& source, const CachedFileSink& file,
                                                 std::size_t chunk = 65'536);
    // Exact, case-sensitive; any other text is the "unknown field" error,
    // which names the five keys.
    static json::Expected<Field> field_from_str(std::string_view key);

    // Compact, the five members in order; "format" is always 1 and an absent
    // root_created is null.
    void serialize(json::Writer& w) const;
    // The value of "files": one member per path in map order, {} when empty.
    static void serialize_files(json::Writer& w, const CachedFiles& files);

    friend bool operator==(const CacheRecord&, const CacheRecord&) = default;
};

}  // namespace marlin::models
