#include "core/models/cache_records.hpp"

#include <limits>
#include <new>
#include <string>
#include <utility>

#include "core/json/plain_reader.hpp"

namespace marlin::models {

namespace {

constexpr std::string_view kCacheRecordKeys = R"(one of "format", "installation", "root_created", "manifest", "files")";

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
    }) && size &&
           modified && created;
}

bool plain_cached(PlainReader& r, Cached& out) {
    // The bytes serialize writes, keys and all: taken as they stand. Any
    // other form, once this one was begun, is left to the strict reader.
    if (r.take_exact(R"({"stamp":{"size":)")) {
        return r.unsigned_integer(out.stamp.size) && r.take_exact(R"(,"modified":)") &&
               r.unsigned_integer(out.stamp.modified) && r.take_exact(R"(,"created":)") &&
               r.unsigned_integer(out.stamp.created) && r.take_exact(R"(},"sha256":)") && r.string(out.sha256) &&
               r.take('}');
    }
    bool stamp = false, sha256 = false;
    return r.object([&](std::string_view key) {
        if (key == "stamp") return PlainReader::once(stamp) && plain_stamp(r, out.stamp);
        if (key == "sha256") return PlainReader::once(sha256) && r.string(out.sha256);
        return false;
    }) && stamp &&
           sha256;
}

// Files kept in a map: written in path order, so the end is nearly always
// the right place.
CachedFileSink into(CachedFiles& files) {
    return [&files](std::string_view path, const Cached& cached) {
        files.insert_or_assign(files.end(), std::string(path), cached);
    };
}

// Each file to `file` as soon as it is read; the path and the value are
// buffers reused from one file to the next, so that a record read this way
// allocates nothing per file.
bool plain_files(PlainReader& r, const CachedFileSink& file) {
    std::string path;
    Cached cached;
    return r.object([&](std::string_view key) {
        // Taken before the value is read: a reader fed piece by piece
        // keeps its views only until its next step.
        path.assign(key);
        if (!plain_cached(r, cached)) return false;
        file(path, cached);
        return true;
    });
}

bool plain_record(PlainReader& r, CacheRecord& out, const CachedFileSink& file) {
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
        if (key == "files") return PlainReader::once(files) && plain_files(r, file);
        return false;
    }) && format &&
           installation && manifest && files && r.at_end();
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
        if (plain_record(r, plain, into(plain.files))) return plain;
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
    CacheRecord plain;
    auto read = read_plain(source, into(plain.files), chunk);
    if (!read) return std::nullopt;
    read->files = std::move(plain.files);
    return read;
}

std::optional<CacheRecord> CacheRecord::read_plain(json::PlainSource& source, const CachedFileSink& file,
                                                   std::size_t chunk) {
    try {
        CacheRecord plain;
        PlainReader r(source, chunk);
        if (plain_record(r, plain, file)) return plain;
    } catch (const std::bad_alloc&) {
        // Left to the whole text's reader, which says what it can.
    }
    return std::nullopt;
}

json::Expected<CacheRecord::Field> CacheRecord::field_from_str(std::string_view key) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (kKeys[i] == key) return static_cast<Field>(i);
    }
    return std::unexpected(json::Error{"unknown field", kCacheRecordKeys, {}, expecting()});
}

void CacheRecord::serialize(json::Writer& w) const {
    w.begin_object();
    w.key("format").integer(kCurrentFormat);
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
