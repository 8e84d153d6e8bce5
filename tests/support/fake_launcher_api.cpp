/*
 * Puts a scripted HTTPS server behind the launcher API's base path, so tests name routes the way
 * the client does. The scripting methods turn a relative path into an absolute one with path() and
 * hand the reply to the server, which also keeps the request log that the query methods read.
 * client() builds a real API client aimed at the same address and trusting the same certificate
 * authority. The static helpers at the end build replies, or change them to stall, break off or
 * end without a length.
 */
#include "fake_launcher_api.hpp"

#include <stdexcept>
#include <utility>

#include "api_limits.hpp"
#include "core/json/json.hpp"

namespace marlin::test {

namespace {

constexpr std::string_view kBasePath = "/api/launcher";

// The host is not passed on, because it only changes how base() writes the address.
std::unique_ptr<HttpsServer> make_server(const FakeLauncherApi::Options& options) {
    HttpsServer::Options server_options;
    server_options.tls = options.tls;
    server_options.hold_connections = options.hold_connections;
    server_options.ca = options.ca;
    server_options.port = options.port;
    return std::make_unique<HttpsServer>(server_options);
}

}  // namespace

FakeLauncherApi::FakeLauncherApi() : FakeLauncherApi(Options{}) {}

// The server is built from options_, not from the moved-from parameter, which relies on options_
// being declared before server_.
FakeLauncherApi::FakeLauncherApi(Options options) : options_(std::move(options)), server_(make_server(options_)) {}

std::string FakeLauncherApi::base() const { return server_->url(kBasePath, options_.host); }

std::string FakeLauncherApi::url(std::string_view relative) const {
    std::string out = base();
    out.push_back('/');
    out.append(relative);
    return out;
}

// Expects no leading "/": "login" gives "/api/launcher/login", while "/login" would give a double
// slash and a route that the client's path does not match.
std::string FakeLauncherApi::path(std::string_view relative) {
    std::string out(kBasePath);
    out.push_back('/');
    out.append(relative);
    return out;
}

std::optional<std::string> FakeLauncherApi::relative_path(const RecordedRequest& request) {
    const std::string_view p = request.path;
    // The "/" check keeps out paths that merely begin alike: "/api/launcher/me" gives "me",
    // "/api/launcher/" gives an empty string, and both "/api/launcher" and "/api/launcherx" give
    // none.
    if (p.size() <= kBasePath.size() || p.substr(0, kBasePath.size()) != kBasePath || p[kBasePath.size()] != '/') {
        return std::nullopt;
    }
    return std::string(p.substr(kBasePath.size() + 1));
}

void FakeLauncherApi::on(const std::string& method, std::string_view relative, Reply reply) {
    server_->on(method, path(relative), std::move(reply));
}

void FakeLauncherApi::on(const std::string& method, std::string_view relative, Handler handler) {
    server_->on(method, path(relative), std::move(handler));
}

void FakeLauncherApi::on_sequence(const std::string& method, std::string_view relative, std::vector<Reply> replies) {
    server_->on_sequence(method, path(relative), std::move(replies));
}

// Set for the server as a whole, not under the base path; a handler can sort its requests with
// relative_path.
void FakeLauncherApi::fallback(Handler handler) { server_->fallback(std::move(handler)); }

std::vector<RecordedRequest> FakeLauncherApi::requests() const { return server_->requests(); }

std::vector<RecordedRequest> FakeLauncherApi::requests(std::string_view method, std::string_view relative) const {
    std::vector<RecordedRequest> out;
    const std::string wanted = path(relative);
    for (RecordedRequest& r : server_->requests()) {
        if (r.method == method && r.path == wanted) out.push_back(std::move(r));
    }
    return out;
}

std::size_t FakeLauncherApi::request_count() const { return server_->request_count(); }

bool FakeLauncherApi::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    return server_->wait_for_requests(count, timeout);
}

std::size_t FakeLauncherApi::connection_count() const { return server_->connection_count(); }

api::ApiClient FakeLauncherApi::client(api::PlainHttp plain_http) const {
    const std::string anchors = options_.ca != nullptr ? options_.ca->ca_file().string() : ca_file();
    auto client = api::ApiClient::create(base(), plain_http, anchors, test_support::lenient_api_limits());
    // Throws so that a test stops here with the address in the message, instead of going on
    // without a client.
    if (!client) throw std::runtime_error("fake launcher API: the client for " + base() + " was refused");
    return *std::move(client);
}

std::string FakeLauncherApi::ca_file() { return TestCa::shared().ca_file().string(); }

Reply FakeLauncherApi::json(int status, std::string body) { return Reply::json(status, std::move(body)); }

Reply FakeLauncherApi::error(int status, std::string_view code) {
    // The code goes in unescaped, so it must hold no quotes or backslashes.
    std::string body = "{\"code\":\"";
    body.append(code);
    body.append("\"}");
    return Reply::json(status, std::move(body));
}

Reply FakeLauncherApi::json_of_size(int status, std::string_view object, std::size_t total) {
    if (object.size() < 2 || object.front() != '{' || object.back() != '}') {
        throw std::invalid_argument("json_of_size: not an object's text");
    }
    // True when only whitespace stands between the braces, as in "{ }"; then no comma may follow
    // the padding member.
    const bool empty = object.find_first_not_of(" \t\r\n", 1) == object.size() - 1;
    // {"_pad":"<fill>",<members>} or {"_pad":"<fill>"}
    const std::size_t overhead = std::string_view("\"_pad\":\"\"").size() + (empty ? 0 : 1);
    // The padding member costs 9 bytes when its fill is empty, plus 1 for the comma. With {"a":1},
    // which is 7 bytes, the smallest total is 17, and a total of 30 takes 13 fill bytes.
    if (total < object.size() + overhead) throw std::invalid_argument("json_of_size: total too small");
    std::string body = "{\"_pad\":\"";
    body.append(total - object.size() - overhead, 'x');
    body.push_back('"');
    if (!empty) body.push_back(',');
    // Leaves out the object's own "{", since the body already begins with one.
    body.append(object.substr(1));
    return Reply::json(status, std::move(body));
}

std::optional<std::string> FakeLauncherApi::string_member(const std::string& body, std::string_view key) {
    auto value = json::parse_value(body);
    if (!value) return std::nullopt;
    const json::Value* found = value->find(key);
    if (found == nullptr || !found->is_string()) return std::nullopt;
    // Copied by length, so a NUL character inside the string does not cut it short.
    return std::string(found->get_string()->data(), found->get_string()->size());
}

// Like the helpers below, takes and returns the reply by value, so calls can be nested around
// json() or error().
Reply FakeLauncherApi::drop_after(Reply reply, std::size_t body_bytes) {
    reply.drop_after = body_bytes;
    return reply;
}

Reply FakeLauncherApi::stall(Reply reply, std::shared_ptr<Gate> gate) {
    Pause p;
    p.gate = std::move(gate);
    reply.pause_before_head = std::move(p);
    return reply;
}

Reply FakeLauncherApi::stall_in_body(Reply reply, std::size_t body_bytes, std::shared_ptr<Gate> gate) {
    Pause p;
    p.at = body_bytes;
    p.gate = std::move(gate);
    // Adds to the list, so nested calls can pause one body at several points.
    reply.body_pauses.push_back(std::move(p));
    return reply;
}

Reply FakeLauncherApi::close_delimited(Reply reply) {
    reply.no_content_length = true;
    // Without a length only the closing connection marks the end of the body, so a client would
    // keep waiting if it stayed open.
    reply.close = true;
    return reply;
}

}  // namespace marlin::test
