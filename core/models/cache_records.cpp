#include "core/models/cache_records.hpp"

namespace marlin::models {

namespace {

constexpr std::string_view kCacheRecordKeys =
    R"(one of "format", "installation", "root_created", "manifest", "files")";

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

void CacheRecord::serialize_files(json::Writer& w, const std::map<std::string, Cached>& files) {
    w.begin_object();
    for (const auto& [path, cached] : files) {
        w.key(path);
        cached.serialize(w);
    }
    w.end_object();
}

}  // namespace marlin::models
