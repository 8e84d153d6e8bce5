// A stand-in for the server's launcher API: an HttpsServer with the test CA
// on 127.0.0.1 whose routes are paths relative to the base address
// ("login", "me", "news-image/abc"), as the client names them. Endpoints are
// scripted per test; what no script takes is answered with a 404.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/api_client.hpp"
#include "https_server.hpp"
#include "test_ca.hpp"

namespace marlin::test {

class FakeLauncherApi {
public:
    struct Options {
        // The host written in base(): "127.0.0.1" or "localhost" (both are
        // names of the test certificate and reach the server directly).
        std::string host = "127.0.0.1";
        // Plain http instead of TLS (for loopback development bases).
        bool tls = true;
        std::shared_ptr<Gate> hold_connections;
        // The certificate; TestCa::shared() when null.
        const TestCa* ca = nullptr;
        // The port to listen on; 0 for an ephemeral one.
        std::uint16_t port = 0;
    };

    FakeLauncherApi();
    explicit FakeLauncherApi(Options options);
    FakeLauncherApi(const FakeLauncherApi&) = delete;
    FakeLauncherApi& operator=(const FakeLauncherApi&) = delete;

    // "https://127.0.0.1:PORT/api/launcher", no trailing "/".
    std::string base() const;
    // base(), "/", then the relative path.
    std::string url(std::string_view relative) const;
    // The absolute request path of a relative one: "/api/launcher/" + relative.
    static std::string path(std::string_view relative);
    // The relative path of a logged request, or none when it is outside the
    // base path.
    static std::optional<std::string> relative_path(const RecordedRequest& request);

    // Scripted answers for `method` and a relative path (its query is not
    // part of the match). A later script for the same pair replaces the
    // earlier.
    void on(const std::string& method, std::string_view relative, Reply reply);
    void on(const std::string& method, std::string_view relative, Handler handler);
    // The replies in turn; the last one repeats.
    void on_sequence(const std::string& method, std::string_view relative, std::vector<Reply> replies);
    void fallback(Handler handler);

    // Every request received, in order, with the exact body bytes and
    // headers; or those for one method and relative path.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(std::string_view method, std::string_view relative) const;
    std::size_t request_count() const;
    bool wait_for_requests(std::size_t count,
                           std::chrono::milliseconds timeout = test_support::scaled(std::chrono::seconds(30))) const;
    std::size_t connection_count() const;

    // A client of this server that trusts the test CA.
    api::ApiClient client(api::PlainHttp plain_http = api::PlainHttp::refused) const;

    HttpsServer& server() noexcept { return *server_; }
    std::uint16_t port() const noexcept { return server_->port(); }
    // The shared test CA's certificate file, to trust as an extra anchor
    // (client() trusts the server's own CA).
    static std::string ca_file();

    void stop() { server_->stop(); }

    // --- answers --------------------------------------------------------------

    // A JSON answer with the body exactly as given.
    static Reply json(int status, std::string body);
    // An error answer {"code":"<code>"}.
    static Reply error(int status, std::string_view code);
    // A JSON object answer of exactly `total` bytes: `object` (an object's
    // text, "{...}") with one padding member "_pad" added in front, which
    // records skip as an unknown key. Throws when `total` is too small.
    static Reply json_of_size(int status, std::string_view object, std::size_t total);
    // A string member of a JSON object body; none when the body is no
    // object or the member is absent or not a string.
    static std::optional<std::string> string_member(const std::string& body, std::string_view key);
    // Drops the connection after `body_bytes` bytes of the body (0: right
    // after the head), without a TLS close.
    static Reply drop_after(Reply reply, std::size_t body_bytes);
    // Holds the answer's head until the gate opens (or the server stops).
    static Reply stall(Reply reply, std::shared_ptr<Gate> gate);
    // Sends `body_bytes` bytes of the body, then holds the rest until the
    // gate opens.
    static Reply stall_in_body(Reply reply, std::size_t body_bytes, std::shared_ptr<Gate> gate);
    // Sends no Content-Length: the body ends when the connection closes.
    static Reply close_delimited(Reply reply);

private:
    Options options_;
    std::unique_ptr<HttpsServer> server_;
};

}  // namespace marlin::test
