// Small records that exercise the binding rules, shaped like the launcher's
// own answers and files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace marlin::json::testing {

// Ticket nests this record as its optional guard. Secret text belongs in token, the one member
// held in a SecretString; url and expiresAt are ordinary strings.
struct Guard {
    std::string url;
    SecretString token;
    std::string expiresAt;

    static constexpr auto json_record() {
        return json::record<Guard>("struct Guard", json::required("url", &Guard::url),
                                   json::required("token", &Guard::token),
                                   json::required("expiresAt", &Guard::expiresAt));
    }
};

struct Ticket {
    std::string gameAccountId;
    std::string login;
    SecretString ticket;
    std::string expiresAt;
    // A ticket may come without a guard. An empty optional is still written, as a null under its
    // key, just as clanId is for Hero.
    std::optional<Guard> guard;

    static constexpr auto json_record() {
        return json::record<Ticket>("struct Ticket", json::required("gameAccountId", &Ticket::gameAccountId),
                                    json::required("login", &Ticket::login), json::required("ticket", &Ticket::ticket),
                                    json::required("expiresAt", &Ticket::expiresAt),
                                    json::optional("guard", &Ticket::guard));
    }
};

struct Profile {
    std::string email;
    std::string coins;
    // The key may be absent: DeepValuesNeverRecurse reads a Profile from a value that holds only
    // email, coins and an unknown member.
    bool isAdmin = false;

    static constexpr auto json_record() {
        return json::record<Profile>("struct Profile", json::required("email", &Profile::email),
                                     json::required("coins", &Profile::coins),
                                     json::defaulted("isAdmin", &Profile::isAdmin));
    }
};

struct Hero {
    std::int32_t id = 0;
    std::string name;
    std::uint16_t level = 0;
    bool online = false;
    std::optional<std::uint32_t> clanId;
    std::optional<std::string> lastConnection;

    static constexpr auto json_record() {
        // Members are written in the order described here, which the expected text in the writer
        // test depends on. Both arguments of array_elements equal the six members listed, so
        // adding or removing a member means revisiting them too.
        return json::record<Hero>("struct Hero", json::required("id", &Hero::id), json::required("name", &Hero::name),
                                  json::required("level", &Hero::level), json::required("online", &Hero::online),
                                  json::optional("clanId", &Hero::clanId),
                                  json::optional("lastConnection", &Hero::lastConnection))
            .array_elements(6, 6);
    }
};

struct Roster {
    std::vector<Hero> heroes;

    static constexpr auto json_record() {
        return json::record<Roster>("struct Roster", json::required("heroes", &Roster::heroes));
    }
};

// Refuses keys it does not declare; a list that may be missing but not null.
struct Blob {
    std::uint64_t size = 0;
    std::string sha256;
    std::vector<std::string> tags;

    static constexpr auto json_record() {
        // Unlike Profile, which skips a member it does not know, this record turns such input
        // away.
        return json::record<Blob>("struct Blob", json::required("size", &Blob::size),
                                  json::required("sha256", &Blob::sha256), json::defaulted("tags", &Blob::tags))
            .refuse_unknown_keys();
    }
};

// A new enumerator needs a branch in both read_language and write_language, because the latter
// maps everything except es to "en".
enum class Language { es, en };

struct Stamp {
    std::uint64_t size = 0;
    std::uint64_t modified = 0;

    static constexpr auto json_record() {
        return json::record<Stamp>("struct Stamp", json::required("size", &Stamp::size),
                                   json::required("modified", &Stamp::modified));
    }
};

// Has no json_record of its own. Settings reaches both members through accessors, so they appear
// beside its other keys and no "flags" object is written.
struct Flags {
    bool closeOnPlay = false;
    std::optional<std::string> folder;
};

// A configuration-like record: no array form, keys of a nested struct at the
// top level, an enum from a string, a float, a path → record map.
struct Settings {
    bool presence = true;
    Language language = Language::es;
    Flags flags;
    double percent = 0.0;
    // The map sorts its keys, so files are written in key order whatever the insertion order:
    // adding "b" and then "a" writes "a" first.
    std::map<std::string, Stamp> files;

    // Both input forms are reduced to a name, then matched exactly, so "EN" fails just as an
    // unknown language does.
    static Expected<Language> read_language(Cursor c) {
        // "es" / "en", or the one-key object form {"en": null}.
        std::string_view name;
        // The size test also guarantees that begin() below has a member to give. An object with no
        // keys or with two goes to get_string instead, and its error is returned.
        if (c.kind() == Kind::object && c.size() == 1) {
            auto m = *(*c.members()).begin();
            // Only null may accompany the key: {"en": 1} is refused even though the name is known.
            if (!m.value.is_null()) return fail("invalid value", "variant identifier");
            name = m.key;
        } else {
            auto s = c.get_string();
            if (!s) return std::unexpected(s.error());
            name = *s;
        }
        if (name == "es") return Language::es;
        if (name == "en") return Language::en;
        return fail("invalid value", "variant identifier");
    }
    // Only the plain string form is written, so a setting read from {"en": null} is saved as "en".
    static void write_language(Writer& w, Language l) { w.string(l == Language::es ? "es" : "en"); }

    static constexpr auto json_record() {
        // The accessors return auto& so that one lambda yields a writable reference for reading
        // and a const one for writing; returning by value would make reads fill a copy. The
        // deepest path described is three objects: the record, files and a Stamp.
        return json::record<Settings>(
                   "struct Settings", json::defaulted("presence", &Settings::presence),
                   json::defaulted("language", &Settings::language)
                       .read_with(&read_language)
                       .write_with(&write_language),
                   json::optional("folder", [](auto& s) -> auto& { return s.flags.folder; }),
                   json::defaulted("closeOnPlay", [](auto& s) -> auto& { return s.flags.closeOnPlay; }),
                   json::defaulted("percent", &Settings::percent), json::defaulted("files", &Settings::files))
            .no_array_form()
            .depth_limit(8);
    }
};

}  // namespace marlin::json::testing
