/*
 * Turns the issued session into a small JSON object and back: two tokens as strings and the issue
 * time as an integer of nanoseconds. read_session accepts the file only when it parses and holds
 * each of the three members; write_session writes them under the same names, so a change on one
 * side needs the other. An empty refresh token stands for no session and removes the file. Both
 * functions wipe the text they handled.
 */
#include "demo_sessions.hpp"

#include <iostream>
#include <string>

#include "core/json/json.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/runtime/wall_clock.hpp"
#include "core/text/wipe.hpp"
#include "demo_files.hpp"

namespace marlin::demo {
namespace {

using Session = test::FakeSessionApi::Session;

// Returns a copy, so the token outlives the wiping of the document it came from.
std::optional<std::string> text_member(const json::Value& document, std::string_view key) {
    const json::Value* member = document.find(key);
    if (member == nullptr || !member->is_string()) return std::nullopt;
    return std::string(member->get_string()->data(), member->get_string()->size());
}

}  // namespace

std::optional<Session> read_session(const std::filesystem::path& file) {
    auto bytes = read_if_present(file);
    // Having no file is the normal first start and stays silent; only a file that was read but not
    // understood reaches the message below.
    if (!bytes) return std::nullopt;
    auto document = json::parse_value(*bytes);
    wipe_text(*bytes);
    std::optional<Session> session;
    if (document) {
        auto access = text_member(*document, "accessToken");
        auto refresh = text_member(*document, "refreshToken");
        const json::Value* issued = document->find("issuedAtUnixNanos");
        const auto nanos = issued != nullptr ? issued->get_int64() : std::nullopt;
        if (access && refresh && nanos) {
            session = Session{std::move(*access), std::move(*refresh), runtime::from_unix_nanos(*nanos)};
        }
        document->wipe();
    }
    if (!session) std::cerr << "marlin-demo-backend: " << file.string() << " is damaged; no session is kept\n";
    return session;
}

void write_session(const std::filesystem::path& file, const Session& session) {
    if (session.refresh.empty()) {
        // A file that is already gone is no error for remove, so signing out twice works.
        std::filesystem::remove(file);
        return;
    }
    std::string bytes;
    json::Writer(bytes)
        .begin_object()
        .field("accessToken", session.access)
        .field("refreshToken", session.refresh)
        .field("issuedAtUnixNanos", runtime::to_unix_nanos(session.issued))
        .end_object();
    bytes.push_back('\n');
    write_secret(file, bytes);
    wipe_text(bytes);
}

}  // namespace marlin::demo
