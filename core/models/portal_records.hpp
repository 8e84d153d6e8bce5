// The launcher API's status answer: overall flags, game servers, news and
// the advertised launcher release. Texts are kept exactly as they arrive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace marlin::models {

// One game server in the status answer. The id and the online flag are required, the other two
// fields may be missing.
struct Server {
    std::string id;
    bool online = false;
    // Empty means that no number was given, which is not the same as 0 players.
    std::optional<std::uint64_t> playersOnline;
    std::optional<std::string> updatedAt;

    static json::Expected<Server> deserialize(json::Cursor value);
    void serialize(json::Writer& writer) const;

    // Ties each JSON key to its member and says whether it must be present. A new member is
    // neither read nor written through this table until it is listed here.
    static constexpr auto json_record() {
        return json::record<Server>("struct Server", json::required("id", &Server::id),
                                    json::required("online", &Server::online),
                                    json::optional("playersOnline", &Server::playersOnline),
                                    json::optional("updatedAt", &Server::updatedAt))
            .array_elements(4, 4);
    }
};

// One news item. Slug, title, publication time and URL are required; image, category and summary
// are optional.
struct News {
    std::string slug;
    std::string title;
    std::optional<std::string> imageUrl;
    // Held as text: nothing in this record parses it as a time, so code that sorts or compares by
    // it must parse it first.
    std::string publishedAt;
    std::string url;
    std::optional<std::string> category;
    std::optional<std::string> summary;

    static json::Expected<News> deserialize(json::Cursor value);
    void serialize(json::Writer& writer) const;

    static constexpr auto json_record() {
        return json::record<News>("struct News", json::required("slug", &News::slug),
                                  json::required("title", &News::title), json::optional("imageUrl", &News::imageUrl),
                                  json::required("publishedAt", &News::publishedAt), json::required("url", &News::url),
                                  json::optional("category", &News::category),
                                  json::optional("summary", &News::summary));
    }
};

// The advertised launcher release. Both texts are required, so a release is either complete or, in
// Status, absent as a whole.
struct Release {
    std::string version;
    std::string downloadUrl;

    static json::Expected<Release> deserialize(json::Cursor value);
    void serialize(json::Writer& writer) const;

    static constexpr auto json_record() {
        return json::record<Release>("struct Release", json::required("version", &Release::version),
                                     json::required("downloadUrl", &Release::downloadUrl));
    }
};

// The whole answer. Both flags and both lists are required, even if the lists are empty; only the
// message and the launcher may be missing.
struct Status {
    bool online = false;
    bool maintenance = false;
    std::optional<std::string> message;
    std::vector<Server> servers;
    std::vector<News> news;
    std::optional<Release> launcher;

    // Takes the body text rather than a cursor, because this is the outermost record; it goes
    // through detail::read_body.
    static json::Expected<Status> deserialize(std::string_view body);
    // The "get_status" result: every key in declaration order, absent
    // values as null.
    std::string to_json_bytes() const;
    // The values of "news" (an array) and "launcher" (an object or null).
    static void serialize_news(json::Writer& writer, const std::vector<News>& news);
    static void serialize_launcher(json::Writer& writer, const std::optional<Release>& launcher);

    // The name given here also ends up in errors: read_body copies it into a failure that names no
    // record yet.
    static constexpr auto json_record() {
        return json::record<Status>("struct Status", json::required("online", &Status::online),
                                    json::required("maintenance", &Status::maintenance),
                                    json::optional("message", &Status::message),
                                    json::required("servers", &Status::servers), json::required("news", &Status::news),
                                    json::optional("launcher", &Status::launcher));
    }
};

}  // namespace marlin::models
