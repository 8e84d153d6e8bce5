/*
 * Turns the status answer into records and back into JSON. Status is read from a whole body text,
 * while Server, News and Release are read from a cursor inside a document. Those three hand their
 * writing to the generic record writer, but Status spells out its keys by hand, so a field added
 * to its json_record must be added to to_json_bytes as well.
 */
#include "core/models/portal_records.hpp"

#include "core/models/record_body.hpp"

namespace marlin::models {

json::Expected<Server> Server::deserialize(json::Cursor value) { return value.read<Server>(); }

void Server::serialize(json::Writer& writer) const { json::write_record(writer, *this); }

json::Expected<News> News::deserialize(json::Cursor value) { return value.read<News>(); }

void News::serialize(json::Writer& writer) const { json::write_record(writer, *this); }

json::Expected<Release> Release::deserialize(json::Cursor value) { return value.read<Release>(); }

void Release::serialize(json::Writer& writer) const { json::write_record(writer, *this); }

json::Expected<Status> Status::deserialize(std::string_view body) { return detail::read_body<Status>(body); }

std::string Status::to_json_bytes() const {
    std::string out;
    json::Writer w(out);
    w.begin_object()
        .field("online", online)
        .field("maintenance", maintenance)
        .field("message", message)
        .field("servers", servers)
        .key("news");
    // The key "news" is already written, so this call has to supply exactly one value; an empty
    // list gives [].
    serialize_news(w, news);
    w.key("launcher");
    serialize_launcher(w, launcher);
    w.end_object();
    return out;
}

void Status::serialize_news(json::Writer& writer, const std::vector<News>& news) {
    writer.begin_array();
    for (const News& item : news) item.serialize(writer);
    writer.end_array();
}

void Status::serialize_launcher(json::Writer& writer, const std::optional<Release>& launcher) {
    if (launcher) {
        launcher->serialize(writer);
    } else {
        writer.null();
    }
}

}  // namespace marlin::models
