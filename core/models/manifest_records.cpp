/*
 * Reads the manifest in two stages. The plain_ functions first try to fill the records directly
 * from the bytes, each nested record handled by its own function on one shared reader. Their false
 * means only "not the plain form", never an error for the caller: the strict reader then starts
 * again from the first byte and decides between a result and an error.
 */
#include "core/models/manifest_records.hpp"

#include <cstddef>
#include <new>

#include "core/json/plain_reader.hpp"

namespace marlin::models {

namespace {

// The position in `keys` becomes the enum value, so a record's kKeys and its Field must keep the
// same order. For Entry, "sha256" is at index 2 and gives Field::sha256.
template <class FieldEnum, std::size_t N>
json::Expected<FieldEnum> field_of(const std::array<std::string_view, N>& keys, std::string_view key,
                                   std::string_view record) {
    for (std::size_t i = 0; i < N; ++i) {
        if (keys[i] == key) return static_cast<FieldEnum>(i);
    }
    return std::unexpected(json::Error{"unknown field", "field identifier", {}, record});
}

// ---------------------------------------------------------------- the plain form
//
// What the backend publishes: objects only, strings without escapes. Read
// straight into the records; anything else is left to the strict reader.

using json::PlainReader;

// `out` is a std::optional or a Boxed.
template <class Optional, class Read>
bool plain_optional(PlainReader& r, Optional& out, Read read) {
    // A null leaves the value empty. Otherwise it is created first and filled in place, so a
    // failed read can leave it half filled; the caller then gives up the whole plain reading.
    if (r.take_null()) {
        out.reset();
        return true;
    }
    return read(r, out.emplace());
}

// The flags record which keys were seen. They are tested after r.object has run, since only then
// are they final; a missing required key makes the result false even when the object itself was
// well formed.
bool plain_stored(PlainReader& r, Stored& out) {
    bool size = false, sha256 = false;
    return r.object([&](std::string_view key) {
        if (key == "size") return PlainReader::once(size) && r.unsigned_integer(out.size);
        if (key == "sha256") return PlainReader::once(sha256) && r.string(out.sha256);
        return false;
    }) && size &&
           sha256;
}

bool plain_variant(PlainReader& r, Variant& out) {
    // zstd has a flag but is not required at the end: a missing key and a null both leave it
    // empty.
    bool size = false, sha256 = false, zstd = false;
    return r.object([&](std::string_view key) {
        if (key == "size") return PlainReader::once(size) && r.unsigned_integer(out.size);
        if (key == "sha256") return PlainReader::once(sha256) && r.string(out.sha256);
        if (key == "zstd") return PlainReader::once(zstd) && plain_optional(r, out.zstd, plain_stored);
        return false;
    }) && size &&
           sha256;
}

bool plain_entry(PlainReader& r, Entry& out) {
    bool path = false, size = false, sha256 = false, zstd = false, low = false;
    return r.object([&](std::string_view key) {
        if (key == "path") return PlainReader::once(path) && r.string(out.path);
        if (key == "size") return PlainReader::once(size) && r.unsigned_integer(out.size);
        if (key == "sha256") return PlainReader::once(sha256) && r.string(out.sha256);
        if (key == "zstd") return PlainReader::once(zstd) && plain_optional(r, out.zstd, plain_stored);
        if (key == "low") return PlainReader::once(low) && plain_optional(r, out.low, plain_variant);
        return false;
    }) && path &&
           size && sha256;
}

bool plain_texts(PlainReader& r, std::vector<std::string>& out) {
    return r.array([&] { return r.string(out.emplace_back()); });
}

// Room for every entry at once, so that the list never grows (a growth
// moves every entry and, for a moment, holds the list twice): each entry of
// the plain form has exactly one "path" key, and no plain string holds a
// quote. A string "path" elsewhere only makes the count larger.
std::size_t entry_count_bound(std::string_view bytes) {
    // The quotes are part of the needle, so the value "a/path" is not counted, while a value that
    // is exactly "path" is.
    constexpr std::string_view kNeedle = "\"path\"";
    std::size_t count = 0;
    for (std::size_t at = bytes.find(kNeedle); at != std::string_view::npos; at = bytes.find(kNeedle, at + 1)) ++count;
    return count;
}

// Fills `out` as it goes, so after false it may hold part of a manifest and must be dropped.
// Missing exclusions or obsolete leave their lists empty and do not fail the reading.
bool plain_manifest(std::string_view bytes, Manifest& out) {
    PlainReader r(bytes);
    bool version = false, created_at = false, files = false, exclusions = false, obsolete = false;
    return r.object([&](std::string_view key) {
        if (key == "version") return PlainReader::once(version) && r.string(out.version);
        if (key == "created_at") return PlainReader::once(created_at) && r.string(out.created_at);
        if (key == "files") {
            if (!PlainReader::once(files)) return false;
            // The count covers the whole document, not just this array, so it can exceed the
            // number of entries.
            out.files.reserve(entry_count_bound(bytes));
            return r.array([&] { return plain_entry(r, out.files.emplace_back()); });
        }
        if (key == "exclusions") return PlainReader::once(exclusions) && plain_texts(r, out.exclusions);
        if (key == "obsolete") return PlainReader::once(obsolete) && plain_texts(r, out.obsolete);
        return false;
    }) && version &&
           created_at && files && r.at_end();
}

}  // namespace

json::Expected<Stored> Stored::deserialize(json::Cursor c) { return c.read<Stored>(); }

json::Expected<Variant> Variant::deserialize(json::Cursor c) { return c.read<Variant>(); }

json::Expected<Entry> Entry::deserialize(json::Cursor c) { return c.read<Entry>(); }

json::Expected<std::vector<Entry>> Entry::read_list(json::Cursor c) { return c.read<std::vector<Entry>>(); }

json::Expected<Entry::Field> Entry::field_from_str(std::string_view key) {
    return field_of<Field>(kKeys, key, expecting());
}

json::Expected<Manifest> Manifest::deserialize(std::string_view bytes) {
    try {
        // Local to the try block, so a partly filled record is gone, and its memory released,
        // before the strict reader starts.
        Manifest plain;
        if (plain_manifest(bytes, plain)) {
            // Shrinking may move every entry, so spare room of up to an eighth is kept. With 800
            // files, a capacity of 900 stays (100 is not above 100), while 901 asks for a shrink.
            if (plain.files.capacity() - plain.files.size() > plain.files.size() / 8) plain.files.shrink_to_fit();
            return plain;
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about the form, so it is reported at once instead of
        // trying the strict reader.
        return json::fail("out of memory");
    }
    return json::read_borrowing<Manifest>(bytes);
}

json::Expected<Manifest::Field> Manifest::field_from_str(std::string_view key) {
    return field_of<Field>(kKeys, key, expecting());
}

}  // namespace marlin::models
