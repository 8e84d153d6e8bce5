// The records of the signed game-client manifest: what the backend publishes
// about every file of the client. Read only, never written by the launcher.
//
// The reader takes the JSON form apart and nothing more: digest texts, paths
// and sizes stay exactly as published (no lower-casing, no trimming); their
// limits and safety are checked by the manifest verification right after.
// Every record refuses keys it does not declare, and each may also be given
// as an array of its values in declaration order (optional trailing values
// left out).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/models/boxed.hpp"

namespace marlin::models {

// A compressed object on the storage host standing for a file's content.
struct Stored {
    std::uint64_t size = 0;
    std::string sha256;

    static constexpr std::string_view expecting() noexcept { return "struct Stored"; }
    static constexpr auto json_record() {
        return json::record<Stored>(expecting(), json::required("size", &Stored::size),
                                    json::required("sha256", &Stored::sha256))
            .array_elements(2, 2)
            .refuse_unknown_keys();
    }
    static json::Expected<Stored> deserialize(json::Cursor c);

    friend bool operator==(const Stored&, const Stored&) = default;
};

// The low-spec form of a file.
struct Variant {
    std::uint64_t size = 0;
    std::string sha256;
    std::optional<Stored> zstd;

    static constexpr std::string_view expecting() noexcept { return "struct Variant"; }
    static constexpr auto json_record() {
        return json::record<Variant>(expecting(), json::required("size", &Variant::size),
                                     json::required("sha256", &Variant::sha256), json::optional("zstd", &Variant::zstd))
            .array_elements(2, 3)
            .refuse_unknown_keys();
    }
    static json::Expected<Variant> deserialize(json::Cursor c);

    friend bool operator==(const Variant&, const Variant&) = default;
};

// One file of the client.
struct Entry {
    enum class Field : unsigned char { path, size, sha256, zstd, low };
    static constexpr std::array<std::string_view, 5> kKeys{"path", "size", "sha256", "zstd", "low"};

    // Relative to the game folder, components separated by "/".
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
    // Downloaded instead of the plain file. Both are rare: kept out of line,
    // so that an entry without them stays small.
    Boxed<Stored> zstd;
    // Installed instead when the player chose low-spec textures.
    Boxed<Variant> low;

    static constexpr std::string_view expecting() noexcept { return "struct Entry"; }
    static constexpr auto json_record() {
        return json::record<Entry>(expecting(), json::required(kKeys[0], &Entry::path),
                                   json::required(kKeys[1], &Entry::size), json::required(kKeys[2], &Entry::sha256),
                                   json::optional(kKeys[3], &Entry::zstd), json::optional(kKeys[4], &Entry::low))
            .array_elements(3, 5)
            .refuse_unknown_keys();
    }
    static json::Expected<Entry> deserialize(json::Cursor c);
    // The "files" array; one bad entry refuses the list.
    static json::Expected<std::vector<Entry>> read_list(json::Cursor c);
    // Exact, case-sensitive; any other text is the "unknown field" error.
    static json::Expected<Field> field_from_str(std::string_view key);

    friend bool operator==(const Entry&, const Entry&) = default;
};

// The whole manifest document.
struct Manifest {
    enum class Field : unsigned char { version, created_at, files, exclusions, obsolete };
    static constexpr std::array<std::string_view, 5> kKeys{"version", "created_at", "files", "exclusions", "obsolete"};

    std::string version;
    // RFC 3339; checked by the verification, not here.
    std::string created_at;
    std::vector<Entry> files;
    // Glob patterns of paths the update never owns. Missing: empty; null is refused.
    std::vector<std::string> exclusions;
    // Paths of files to remove. Missing: empty; null is refused.
    std::vector<std::string> obsolete;

    static constexpr std::string_view expecting() noexcept { return "struct Manifest"; }
    static constexpr auto json_record() {
        return json::record<Manifest>(expecting(), json::required(kKeys[0], &Manifest::version),
                                      json::required(kKeys[1], &Manifest::created_at),
                                      json::required(kKeys[2], &Manifest::files).read_with(&Entry::read_list),
                                      json::defaulted(kKeys[3], &Manifest::exclusions),
                                      json::defaulted(kKeys[4], &Manifest::obsolete))
            .array_elements(3, 5)
            .refuse_unknown_keys();
    }
    // One JSON document, exactly the bytes that were signed; only white
    // space may stand around the value. The plain form the backend writes is
    // read straight into the records; any other form goes through a token
    // tape of the document (about its size) first, with the same result.
    static json::Expected<Manifest> deserialize(std::string_view bytes);
    // Exact, case-sensitive; any other text is the "unknown field" error.
    static json::Expected<Field> field_from_str(std::string_view key);

    friend bool operator==(const Manifest&, const Manifest&) = default;
};

}  // namespace marlin::models
