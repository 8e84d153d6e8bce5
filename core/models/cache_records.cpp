#include "core/models/cache_records.hpp"

#include <limits>
#include <new>

#include "core/json/plain_reader.hpp"

namespace marlin::models {

namespace {

constexpr std::string_view kCacheRecordKeys =
    R"(one of "format", "installation", "root_created", "manifest", "files")";

// ---------------------------------------------------------------- the plain form
//
// What write_cache_record writes: objects only, strings without escapes.
// Read straight into the record; anything else (an unknown key inside a
// stamp included) is left to the strict reader.

using json::PlainReader;

bool plain_stamp(PlainReader& r, Stamp& out) {
    bool size = false, modified = false, created = false;
    return r.object([&](std::string_view key) {
        if (key == "size") return PlainReader::once(size) && r.unsigned_integer(out.size);
        if (key == "modified") return PlainReader::once(modified) && r.unsigned_integer(out.modified);
        if (key == "created") return PlainReader::once(created) && r.unsigned_integer(out.created);
        return false;
    }) && size && modified && created;
}

bool plain_cached(PlainReader& r, Cached& out) {
    bool stamp = false, sha256 = false;
    return r.object([&](std::string_view key) {
        if (key == "stamp") return PlainReader::once(stamp) && plain_stamp(r, out.stamp);
        if (key == "sha256") return PlainReader::once(sha256) && r.string(out.sha256);
        return false;
    }) && stamp && sha256;
}

bool plain_files(PlainReader& r, CachedFiles& out) {
    return r.object([&](std::string_view path) {
        // Taken before the value is read: a reader fed piece by piece
        // keeps its views only until its next step.
        std::string key(path);
        Cached cached;
        if (!plain_cached(r, cached)) return false;
        // Written in path order: the end is nearly always the right place.
        out.insert_or_assign(out.end(), std::move(key), std::move(cached));
        return true;
    });
}

bool plain_record(PlainReader& r, CacheRecord& out) {
    bool format = false, installation = false, root_created = false, manifest = false, files = false;
    return r.object([&](std::string_view key) {
        if (key == "format") {
            std::uint64_t value = 0;
            if (!PlainReader::once(format) || !r.unsigned_integer(value)) return false;
            if (value > std::numeric_limits<std::uint32_t>::max()) return false;
            out.format = static_cast<std::uint32_t>(value);
            return true;
        }
        if (key == "installation") return PlainReader::once(installation) && r.string(out.installation);
        if (key == "root_created") {
            if (!PlainReader::once(root_created)) return false;
            if (r.take_null()) return true;
            return r.unsigned_integer(out.root_created.emplace());
        }
        if (key == "manifest") return PlainReader::once(manifest) && r.string(out.manifest);
        if (key == "files") return PlainReader::once(files) && plain_files(r, out.files);
        return false;
    }) && format && installation && manifest && files && r.at_end();
}

}  // namespace

json::Expected<Stamp> Stamp::deserialize(json::Cursor c) { return c.read<Stamp>(); }

void Stamp::serialize(json::Writer& w) const {
    w.begin_object();
    w.key("size").integer(size);
    w.key("modified").integer(modified);
    w.key("created").integer(created);
    w.end_object();
}

json::Expected<Cached> Cached::deserialize(json::Cursor c) { return c.read<Cached>(); }

void Cached::serialize(json::Writer& w) const {
    w.begin_object();
    w.key("stamp");
    stamp.serialize(w);
    w.key("sha256").string(sha256);
    w.end_object();
}

json::Expected<CacheRecord> CacheRecord::deserialize(std::string_view bytes) {
    try {
        CacheRecord plain;
        PlainReader r(bytes);
        if (plain_record(r, plain)) return plain;
    } catch (const std::bad_alloc&) {
        return json::fail("out of memory");
    }
    auto record = json::read_borrowing<CacheRecord>(bytes);
    // Stamp and Cached skip unknown keys, so an unknown key can only be one
    // of the record's own.
    if (!record && record.error().problem == "unknown field" && record.error().expected.empty()) {
        json::Error e = record.error();
        e.expected = kCacheRecordKeys;
        return std::unexpected(e);
    }
    return record;
}

std::optional<CacheRecord> CacheRecord::read_plain(json::PlainSource& source, std::size_t chunk) {
    try {
        CacheRecord plain;
        PlainReader r(source, chunk);
        if (plain_record(r, plain)) return plain;
    } catch (const std::bad_alloc&) {
        // Left to the whole text's reader, which says what it can.
    }
    return std::nullopt;
}

json::Expected<CacheRecord::Field> CacheRecord::field_from_str(std::string_view key) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return static_cast<Field>(i);
    }
    return std::unexpected(json::Error{"unknown field", kCacheRecordKeys, {}, expecting()});
}

void CacheRecord::serialize(json::Writer& w) const {
    w.begin_object();
    w.key("format").integer(current_format);
    w.key("installation").string(installation);
    w.key("root_created");
    if (root_created) {
        w.integer(*root_created);
    } else {
        w.null();
    }
    w.key("manifest").string(manifest);
    w.key("files");
    serialize_files(w, files);
    w.end_object();
}

void CacheRecord::serialize_files(json::Writer& w, const CachedFiles& files) {
    w.begin_object();
    for (const auto& [path, cached] : files) {
        w.key(path);
        cached.serialize(w);
    }
    w.end_object();
}

}  // namespace marlin::models
