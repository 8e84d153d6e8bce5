/*
 * Turns the release document into a record of a newer launcher, into none, or into a metadata
 * error. Version, notes, date and all installer entries are checked first, and only then is the
 * version compared, so a malformed entry fails even in a document that offers nothing new. The
 * entry is picked last: by target when "platforms" is given, otherwise from the top level.
 */
#include "core/self_update/release_document.hpp"

#include <compare>
#include <cstdint>

#include "core/net/url.hpp"
#include "core/text/rfc3339.hpp"

namespace marlin::self_update {

namespace {

constexpr Code kMetadata = Code::LAUNCHER_UPDATE_METADATA;

// A key that is missing or null.
const json::Value* present(const json::Value& object, std::string_view key) {
    // Callers cannot tell null from absent: "notes": null passes as no notes, while "notes": 5 is
    // present and fails as a non-text.
    const json::Value* value = object.find(key);
    return value == nullptr || value->is_null() ? nullptr : value;
}

// None when the value is not a text; an empty text is still a text.
std::optional<std::string> text_of(const json::Value& value) {
    const SecretString* text = value.get_string();
    if (text == nullptr) return std::nullopt;
    return std::string(text->data(), text->size());
}

struct Entry {
    std::string url;
    std::string signature;
};

// Whether an object must hold an installer entry.
enum class EntryKeys : std::uint8_t { optional, required };

// An installer entry: "url" must read as a URL and "signature" be a text.
// Missing keys give none, or fail when they are required.
Result<std::optional<Entry>> read_entry(const json::Value& object, EntryKeys keys) {
    const json::Value* url = present(object, "url");
    const json::Value* signature = present(object, "signature");
    Entry entry;
    // A key that is there is checked even when its partner is missing, so a malformed "url" fails
    // an optional entry too.
    if (url != nullptr) {
        auto text = text_of(*url);
        if (!text || !net::Url::parse(*text)) return models::fail(kMetadata);
        entry.url = std::move(*text);
    }
    if (signature != nullptr) {
        auto text = text_of(*signature);
        if (!text) return models::fail(kMetadata);
        entry.signature = std::move(*text);
    }
    // Half an entry counts as none: a "url" without a "signature" is dropped when the entry is
    // optional.
    if (url == nullptr || signature == nullptr) {
        if (keys == EntryKeys::required) return models::fail(kMetadata);
        return std::optional<Entry>();
    }
    return std::optional<Entry>(std::move(entry));
}

}  // namespace

Result<std::optional<ReleaseRecord>> read_release_document(const json::Value& document,
                                                           const text::SemanticVersion& current) {
    if (!document.is_object()) return models::fail(kMetadata);
    ReleaseRecord release;

    const json::Value* version = present(document, "version");
    // "name" stands in only for a missing or null "version"; a "version" of the wrong type or form
    // fails without a look at "name".
    if (version == nullptr) version = present(document, "name");
    if (version == nullptr) return models::fail(kMetadata);
    const auto version_text = text_of(*version);
    if (!version_text) return models::fail(kMetadata);
    // "v0.2.0" is parsed as "0.2.0".
    auto parsed = text::SemanticVersion::parse(text::drop_leading_v(*version_text));
    if (!parsed) return models::fail(kMetadata);
    release.version = std::move(*parsed);

    if (const json::Value* notes = present(document, "notes")) {
        release.notes = text_of(*notes);
        // The key was present, so an empty optional here means a value that is not a text.
        if (!release.notes) return models::fail(kMetadata);
    }
    if (const json::Value* date = present(document, "pub_date")) {
        release.pub_date = text_of(*date);
        // The date is parsed as a check; the record keeps the text as written.
        if (!release.pub_date || !text::DateTime::parse(*release.pub_date)) return models::fail(kMetadata);
    }

    // Every entry must be sound, whichever target it names.
    const json::Value* platforms = present(document, "platforms");
    std::optional<Entry> chosen;
    std::optional<Entry> fallback;
    if (platforms != nullptr) {
        const json::Value::Object* targets = platforms->get_object();
        if (targets == nullptr) return models::fail(kMetadata);
        for (const json::Value::Member& target : *targets) {
            if (!target.value.is_object()) return models::fail(kMetadata);
            auto entry = read_entry(target.value, EntryKeys::required);
            if (!entry) return std::unexpected(entry.error());
            const std::string_view key(target.key.data(), target.key.size());
            // The two target names differ, so at most one of these moves takes the entry. Entries
            // for other targets are checked and then dropped.
            if (key == kPreferredTarget) chosen = std::move(*entry);
            if (key == kFallbackTarget) fallback = std::move(*entry);
        }
    }
    // Without per-target entries the top-level one is the only one.
    auto top_level = read_entry(document, platforms == nullptr ? EntryKeys::required : EntryKeys::optional);
    // Beside "platforms" the top-level entry is checked as well, but its contents are not used.
    if (!top_level) return std::unexpected(top_level.error());

    // With 0.2.0 running, 0.1.9 and 0.2.0 end here as none and 0.2.1 goes on. This comes before
    // the choice of an entry, so an old release whose "platforms" names neither target is no
    // error.
    if (text::compare_precedence(release.version, current) != std::strong_ordering::greater) {
        return std::optional<ReleaseRecord>();
    }
    if (platforms != nullptr) {
        // The fallback counts only when the preferred target is absent, wherever the two stand in
        // the object.
        if (!chosen) chosen = std::move(fallback);
        if (!chosen) return models::fail(kMetadata);
    } else {
        // Holds an entry for sure: without "platforms" it was read as required, and a missing one
        // has already failed.
        chosen = std::move(*top_level);
    }
    release.url = std::move(chosen->url);
    release.signature = std::move(chosen->signature);
    return std::optional<ReleaseRecord>(std::move(release));
}

}  // namespace marlin::self_update
