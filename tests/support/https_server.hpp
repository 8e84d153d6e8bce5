// In-process HTTP/1.1 test server on 127.0.0.1 (TLS with the test CA, or
// plain), scripted per method and path, with a request log and knobs for
// misbehaving: stalls before or inside the answer, a body that differs from
// its Content-Length, a connection dropped after the head or mid-body (also
// at the end of a close-delimited body, so without the TLS close alert), a
// request read and left unanswered, and raw bytes sent verbatim.
//
// It is written on sockets and OpenSSL directly rather than on an HTTP
// server library, because such a library frames answers itself (lengths,
// ranges, encodings) and cannot be made to misbehave on purpose.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "test_ca.hpp"
#include "time_factor.hpp"

namespace marlin::test {

struct RecordedRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // the target before any "?"
    std::optional<std::string> query;
    std::string version;
    // Every field in order, the name as sent, the value without surrounding
    // white space.
    std::vector<std::pair<std::string, std::string>> headers;
    // The body bytes exactly (a chunked body decoded).
    std::string body;
    // Connections are numbered from 1 in accept order; two requests with the
    // same number came over the same connection.
    std::size_t connection = 0;
    // 1 for the first request its connection carried, 2 for the next...:
    // above 1 the client reused a kept-alive connection.
    std::size_t on_connection = 0;

    // First value of a field; the name compares case-insensitively.
    std::optional<std::string> header(std::string_view name) const;
    std::vector<std::string> header_values(std::string_view name) const;
};

// Holds an answer until the test opens it (or the server stops).
class Gate {
public:
    void open();
    bool is_open() const;
    // Waits until opened; false when `timeout` passed first.
    bool wait(std::chrono::milliseconds timeout = test_support::scaled(std::chrono::seconds(30))) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool open_ = false;
};

struct Pause {
    // Body bytes sent before the pause (ignored for a pause before the head).
    std::size_t at = 0;
    // Waits for the gate when there is one, else for this long. Either way
    // the wait ends when the server stops.
    std::shared_ptr<Gate> gate;
    std::chrono::milliseconds time{0};
};

struct Reply {
    int status = 200;
    std::string reason;  // empty: the usual text for the status
    std::vector<std::pair<std::string, std::string>> headers;
    // Sent exactly, whatever Content-Length says.
    std::string body;
    // The Content-Length sent; by default the body's size. A field
    // "Content-Length" in `headers` replaces it altogether.
    std::optional<std::uint64_t> content_length;
    // Sends no Content-Length: the body ends when the connection closes.
    bool no_content_length = false;
    std::optional<Pause> pause_before_head;
    // Pauses inside the body, in increasing order of `at`.
    std::vector<Pause> body_pauses;
    // Drops the connection (no TLS close) after this many body bytes; 0
    // drops it right after the head.
    std::optional<std::size_t> drop_after;
    // Closes the connection after this answer ("Connection: close").
    bool close = false;
    // Closes the connection (TLS close alert, then FIN) without sending a
    // byte of the answer, as a server does that ends an idle connection just
    // as a request arrives on it.
    bool hang_up = false;
    // Sent verbatim instead of all of the above; the connection then closes.
    std::optional<std::string> raw;

    Reply& header(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }

    static Reply text(int status, std::string body, std::string content_type = "text/plain");
    static Reply json(int status, std::string body);
    static Reply redirect(int status, std::string location);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class HttpsServer {
public:
    struct Options {
        bool tls = true;
        // The certificate; TestCa::shared() when null.
        const TestCa* ca = nullptr;
        // When set, accepted connections are left untouched (no TLS
        // handshake, nothing read) until the gate opens.
        std::shared_ptr<Gate> hold_connections;
        // The port of 127.0.0.1 to listen on; 0 for an ephemeral one. A
        // fixed port is bound with SO_REUSEADDR, so a server started again
        // right away finds it free.
        std::uint16_t port = 0;
    };

    // Starts listening on 127.0.0.1 (an ephemeral port by default); throws
    // when the port cannot be bound.
    HttpsServer();
    explicit HttpsServer(Options options);
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;
    ~HttpsServer();

    // A plain-HTTP server.
    static std::unique_ptr<HttpsServer> plain();
    // A port of 127.0.0.1 on which nothing listens (just released).
    static std::uint16_t unused_port();

    // Answers requests of `method` for exactly `path` (the target without
    // its query). A later route for the same pair replaces the earlier.
    void on(const std::string& method, const std::string& path, Handler handler);
    void on(const std::string& method, const std::string& path, Reply reply);
    // The replies in turn; the last one repeats.
    void on_sequence(const std::string& method, const std::string& path, std::vector<Reply> replies);
    // Answers what no route takes; by default a 404.
    void fallback(Handler handler);

    std::uint16_t port() const noexcept { return port_; }
    bool tls() const noexcept { return ssl_ctx_ != nullptr; }
    // "https://<host>:<port><path>" (or "http://...").
    std::string url(std::string_view path = "/", std::string_view host = "127.0.0.1") const;

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    // Waits until at least `count` requests were logged.
    bool wait_for_requests(std::size_t count,
                           std::chrono::milliseconds timeout = test_support::scaled(std::chrono::seconds(30))) const;
    // Connections accepted (and, with TLS, whose handshake succeeded).
    std::size_t connection_count() const;
    std::size_t failed_handshakes() const;

    // Stops accepting, cuts every connection, opens every gate and joins all
    // threads. Also done by the destructor.
    void stop();

private:
    class Connection;
    struct Worker {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void accept_loop();
    void serve(Worker& worker, std::size_t number);
    bool answer(Connection& conn, const RecordedRequest& request, const Reply& reply);
    Reply route(const RecordedRequest& request);
    bool pause(const Pause& p);

    SSL_CTX* ssl_ctx_ = nullptr;
    std::shared_ptr<Gate> hold_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptor_;

    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool stopping_ = false;
    std::map<std::pair<std::string, std::string>, Handler> routes_;
    Handler fallback_;
    std::vector<RecordedRequest> log_;
    std::size_t connections_ = 0;
    std::size_t failed_handshakes_ = 0;
    std::list<std::unique_ptr<Worker>> workers_;
    std::set<std::shared_ptr<Gate>> gates_;
};

}  // namespace marlin::test
