/*
 * Plays a scripted HTTP/1.x server on the loopback address, with or without TLS, so that a test
 * can see what a client sent and choose what it gets back. One thread accepts; each connection
 * then has its own thread, which reads a request, logs it, finds a handler by method and path, and
 * writes the handler's reply with the pauses, cuts or odd lengths it asks for. The log, routes,
 * counters, gates, worker list and stopping flag are shared under one mutex, and one condition
 * variable reports both new log entries and the stop. Stopping wakes whatever blocks, joins the
 * acceptor first and the workers after it, and only then closes their descriptors.
 */
#include "https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace marlin::test {
namespace {

// Serves twice in serve(): as the limit handed to read_line() and as the cap on the summed length
// of one request's header lines.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 256 * 1024 * 1024;

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: std::tolower is undefined for a negative value, which a plain char
        // above 0x7f can be.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Lets a list value such as "gzip, Chunked" match "chunked". An empty needle matches everything.
bool icontains(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        if (iequals(haystack.substr(i, needle.size()), needle)) return true;
    }
    return false;
}

// The result is a view into the caller's text, so it must be used or copied before that text
// changes.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

const char* reason_for(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        // An unlisted status still gets a phrase, so the status line keeps its three parts.
        default: return "Status";
    }
}

void ignore_sigpipe() {
    // A write to a connection the client already closed must fail, not end
    // the test program.
    static const bool kDone = [] {
        // The setting holds for the whole process. The plain path also passes MSG_NOSIGNAL to
        // send(), but SSL_write() takes no such flag.
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)kDone;
}

}  // namespace

// --- log records and replies ------------------------------------------------

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        // The first match in arrival order wins; header_values() is there for a name that was sent
        // more than once.
        if (iequals(n, name)) return v;
    }
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [n, v] : headers) {
        if (iequals(n, name)) values.push_back(v);
    }
    return values;
}

void Gate::open() {
    {
        // The flag changes under the mutex so that a waiter cannot test it, miss the change and
        // then sleep through the notification.
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    cv_.notify_all();
}

bool Gate::is_open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

bool Gate::wait(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The flag is tested before sleeping, so a gate that is already open returns at once. False
    // means the time ran out with the gate still closed.
    return cv_.wait_for(lock, timeout, [&] { return open_; });
}

Reply Reply::text(int status, std::string body, std::string content_type) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(content_type));
    return r;
}

Reply Reply::json(int status, std::string body) { return text(status, std::move(body), "application/json"); }

Reply Reply::redirect(int status, std::string location) {
    Reply r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

// --- one connection -----------------------------------------------------------

class HttpsServer::Connection {
public:
    // Borrows the descriptor and does not close it; the Worker's descriptor is closed after its
    // thread has been joined. A null context means plain HTTP.
    Connection(int fd, SSL_CTX* ctx) : fd_(fd) {
        if (ctx != nullptr) {
            ssl_ = SSL_new(ctx);
            if (ssl_ != nullptr) SSL_set_fd(ssl_, fd);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (ssl_ != nullptr) SSL_free(ssl_);
        // OpenSSL keeps its errors in a queue per thread. Emptying it here and after failed calls
        // stops old entries from being blamed on a later call.
        ERR_clear_error();
    }

    bool handshake() {
        // serve() asks for a handshake only when there is a context, so a null session here means
        // SSL_new() failed. Reporting failure keeps a TLS server from going on in plain text.
        if (ssl_ == nullptr) return false;
        const bool ok = SSL_accept(ssl_) == 1;
        ERR_clear_error();
        return ok;
    }

    // >0: bytes read; 0: end of stream or failure.
    std::size_t read_some(char* data, std::size_t size) {
        if (ssl_ != nullptr) {
            // SSL_read() takes an int, so the size is capped at 1 MiB before it is narrowed. The
            // caller has to accept short reads anyway.
            const int n = SSL_read(ssl_, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
            if (n <= 0) {
                ERR_clear_error();
                return 0;
            }
            return static_cast<std::size_t>(n);
        }
        for (;;) {
            const ssize_t n = ::recv(fd_, data, size, 0);
            // A signal that interrupts the call is no end of stream, so the read is tried again.
            if (n < 0 && errno == EINTR) continue;
            return n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }

    bool write_all(std::string_view data) {
        // Either call may take only part of the data; what was taken is cut from the front of the
        // view until nothing is left.
        while (!data.empty()) {
            if (ssl_ != nullptr) {
                const int n =
                    SSL_write(ssl_, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)));
                if (n <= 0) {
                    ERR_clear_error();
                    return false;
                }
                data.remove_prefix(static_cast<std::size_t>(n));
            } else {
                const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                data.remove_prefix(static_cast<std::size_t>(n));
            }
        }
        return true;
    }

    // Ends the stream cleanly (TLS close_notify, then FIN).
    void close_clean() {
        if (ssl_ != nullptr) {
            // Called once, this sends our close_notify without waiting for the client's. The
            // descriptor is then shut down but not closed, so its number stays taken until the
            // worker is joined.
            SSL_shutdown(ssl_);
            ERR_clear_error();
        }
        ::shutdown(fd_, SHUT_RDWR);
    }

    // Cuts the connection as a crash or a network fault would.
    void drop() { ::shutdown(fd_, SHUT_RDWR); }

    // A line without its CRLF (or LF); false at the end of the stream or
    // when the line is too long.
    bool read_line(std::string& line, std::size_t limit) {
        // Looks in the buffer before reading more, since one read may bring several lines. The
        // limit is tested only while no line end is buffered, so a complete line that is already
        // there is returned whatever its length.
        for (;;) {
            const std::size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                line.assign(buffer_, 0, lf);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                buffer_.erase(0, lf + 1);
                return true;
            }
            if (buffer_.size() > limit || !fill()) return false;
        }
    }

    bool read_exact(std::string& out, std::size_t n) {
        while (buffer_.size() < n) {
            if (!fill()) return false;
        }
        // Appends instead of replacing, which lets serve() gather a chunked body piece by piece.
        // Bytes beyond n stay buffered; on failure `out` is unchanged.
        out.append(buffer_, 0, n);
        buffer_.erase(0, n);
        return true;
    }

private:
    bool fill() {
        char chunk[16384];
        const std::size_t n = read_some(chunk, sizeof chunk);
        if (n == 0) return false;
        buffer_.append(chunk, n);
        return true;
    }

    int fd_;
    SSL* ssl_ = nullptr;
    // Bytes received but not yet used. They outlive a single request, so the start of a following
    // request that came in the same read is not lost.
    std::string buffer_;
};

// --- the server ---------------------------------------------------------------

HttpsServer::HttpsServer() : HttpsServer(Options{}) {}

HttpsServer::HttpsServer(Options options) : hold_(std::move(options.hold_connections)) {
    const std::uint16_t wanted_port = options.port;
    ignore_sigpipe();
    if (options.tls) {
        const TestCa& ca = options.ca != nullptr ? *options.ca : TestCa::shared();
        ssl_ctx_ = SSL_CTX_new(TLS_server_method());
        // The context has to be complete before the acceptor starts, because each connection
        // thread makes its session from it.
        if (ssl_ctx_ == nullptr || SSL_CTX_set_min_proto_version(ssl_ctx_, TLS1_2_VERSION) != 1 ||
            SSL_CTX_use_certificate(ssl_ctx_, ca.server_certificate()) != 1 ||
            SSL_CTX_use_PrivateKey(ssl_ctx_, ca.server_key()) != 1) {
            throw std::runtime_error("test server: TLS set-up failed");
        }
    }
    // Close-on-exec keeps a child process started by the test from inheriting the socket and
    // holding the port open.
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("test server: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(wanted_port);
    // A fixed port may still have old connections in TIME_WAIT from an earlier server, which would
    // make bind() fail without this option. With port 0 the system picks a free one.
    if (wanted_port != 0) {
        const int one = 1;
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    socklen_t length = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 128) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved first, because close() may overwrite errno before the message is built.
        const int error = errno;
        ::close(listen_fd_);
        // The destructor does not run for an object whose constructor throws, so the context is
        // released by hand.
        if (ssl_ctx_ != nullptr) SSL_CTX_free(ssl_ctx_);
        throw std::runtime_error("test server: cannot listen on port " + std::to_string(wanted_port) + ": " +
                                 std::strerror(error));
    }
    // getsockname() has written the real port into the address, which matters when port 0 was
    // asked for.
    port_ = ntohs(address.sin_port);
    fallback_ = [](const RecordedRequest&) { return Reply::text(404, "not found"); };
    // Started last: the new thread uses the listening socket at once, and a connection may need
    // the fallback straight away.
    acceptor_ = std::thread([this] { accept_loop(); });
}

HttpsServer::~HttpsServer() {
    // Has to come before the context is freed, since connection threads use it until they are
    // joined.
    stop();
    if (ssl_ctx_ != nullptr) SSL_CTX_free(ssl_ctx_);
}

std::unique_ptr<HttpsServer> HttpsServer::plain() {
    Options options;
    options.tls = false;
    return std::make_unique<HttpsServer>(options);
}

// Binds to port 0 to learn a free number, then gives it up. The socket does not listen, and
// nothing reserves the number after the close.
std::uint16_t HttpsServer::unused_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("test server: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("test server: cannot bind");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

void HttpsServer::on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // Setting the same method and path again replaces the handler, even while the server runs. The
    // path is matched without its query.
    routes_[{method, path}] = std::move(handler);
}

void HttpsServer::on(const std::string& method, const std::string& path, Reply reply) {
    on(method, path, [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void HttpsServer::on_sequence(const std::string& method, const std::string& path, std::vector<Reply> replies) {
    // With an empty list, size() - 1 below would wrap around to a huge index.
    if (replies.empty()) throw std::invalid_argument("on_sequence needs at least one reply");
    // Shared because a std::function must be copyable and a mutex is not. route() copies the
    // handler for each request, and all the copies have to advance the same counter.
    auto state = std::make_shared<std::pair<std::mutex, std::size_t>>();
    on(method, path, [state, replies = std::move(replies)](const RecordedRequest&) {
        std::lock_guard lock(state->first);
        // The last reply repeats: three replies are picked with the indexes 0, 1, 2, 2, 2 and so
        // on.
        const std::size_t i = std::min(state->second++, replies.size() - 1);
        return replies[i];
    });
}

void HttpsServer::fallback(Handler handler) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(handler);
}

std::string HttpsServer::url(std::string_view path, std::string_view host) const {
    std::string out = tls() ? "https://" : "http://";
    out += host;
    out += ':';
    out += std::to_string(port_);
    out += path;
    return out;
}

std::vector<RecordedRequest> HttpsServer::requests() const {
    std::lock_guard lock(mutex_);
    // A copy, so the test can go through it while connections add more requests.
    return log_;
}

std::size_t HttpsServer::request_count() const {
    std::lock_guard lock(mutex_);
    return log_.size();
}

bool HttpsServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The count is compared with the whole log, so requests that came before the call count as
    // well.
    return cv_.wait_for(lock, timeout, [&] { return log_.size() >= count; });
}

std::size_t HttpsServer::connection_count() const {
    std::lock_guard lock(mutex_);
    // Counts connections that got past the hold and, with TLS, the handshake; failed handshakes
    // have their own counter.
    return connections_;
}

std::size_t HttpsServer::failed_handshakes() const {
    std::lock_guard lock(mutex_);
    return failed_handshakes_;
}

void HttpsServer::stop() {
    std::set<std::shared_ptr<Gate>> gates;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        // Copied in the same locked section that sets the flag. pause() tests the flag and adds
        // its gate under this mutex too, so a gate is either in this copy or its pause sees the
        // stop.
        gates = gates_;
    }
    cv_.notify_all();
    for (const auto& gate : gates) gate->open();
    ::shutdown(listen_fd_, SHUT_RDWR);
    // Joined before the workers are collected, so that no connection can be added to the list
    // afterwards. The shutdown above is what wakes the blocked accept.
    if (acceptor_.joinable()) acceptor_.join();
    ::close(listen_fd_);
    std::list<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard lock(mutex_);
        // Taken out of the shared list so the joins below can run without the mutex. Workers lock
        // it themselves, and joining them while holding it could deadlock.
        workers.swap(workers_);
        // Wakes threads blocked in a read or write on their socket.
        for (const auto& w : workers) ::shutdown(w->fd, SHUT_RDWR);
    }
    for (const auto& w : workers) {
        if (w->thread.joinable()) w->thread.join();
        ::close(w->fd);
    }
}

void HttpsServer::accept_loop() {
    std::size_t accepted = 0;
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(mutex_);
        // A connection accepted just as the stop began is closed here and gets no worker. Testing
        // under the mutex means a worker added earlier is in the list by the time stop() takes it.
        if (stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        if (fd < 0) continue;
        // Join the threads of connections that ended; their descriptors are
        // closed only now, so stop() never shuts down a reused number.
        for (auto it = workers_.begin(); it != workers_.end();) {
            // The flag is the last thing a worker sets, when it needs the mutex no more, so this
            // join is short and cannot deadlock.
            if ((*it)->done) {
                (*it)->thread.join();
                ::close((*it)->fd);
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
        // Heads and bodies go out in separate writes; without this each
        // answer would wait for the client's delayed acknowledgement.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto worker = std::make_unique<Worker>();
        worker->fd = fd;
        // The list holds pointers, so the Worker stays at its address when the list changes or is
        // swapped; the thread relies on this reference.
        Worker& w = *worker;
        // Counted from 1 for each accepted connection, including those whose handshake fails
        // later.
        const std::size_t number = ++accepted;
        workers_.push_back(std::move(worker));
        w.thread = std::thread([this, &w, number] {
            serve(w, number);
            w.done = true;
        });
    }
}

void HttpsServer::serve(Worker& worker, std::size_t number) {
    // Destroyed when serve() returns, before the worker is marked done, so the TLS session is gone
    // before the descriptor can be closed.
    Connection conn(worker.fd, ssl_ctx_);
    // Waits before the handshake, so a client is connected at the TCP level but hears nothing
    // until the gate opens.
    if (hold_ && !pause(Pause{0, hold_, {}})) return conn.drop();
    if (ssl_ctx_ != nullptr && !conn.handshake()) {
        std::lock_guard lock(mutex_);
        ++failed_handshakes_;
        conn.drop();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        ++connections_;
    }
    // Each pass serves one request on a kept-alive connection. A client that closes between
    // requests ends the loop at the first read_line().
    for (std::size_t on_connection = 1;; ++on_connection) {
        RecordedRequest request;
        request.connection = number;
        request.on_connection = on_connection;
        std::string line;
        do {
            if (!conn.read_line(line, kMaxHeadBytes)) return conn.drop();
        } while (line.empty());
        // Splits at the first and last space: "GET /a?b=1 HTTP/1.1" has them at 3 and 10, which
        // gives the target "/a?b=1", the path "/a" and the query "b=1". With a single space both
        // positions are equal and the connection is dropped.
        const std::size_t sp1 = line.find(' ');
        const std::size_t sp2 = line.rfind(' ');
        if (sp1 == std::string::npos || sp2 == sp1) return conn.drop();
        request.method = line.substr(0, sp1);
        request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        request.version = line.substr(sp2 + 1);
        const std::size_t question = request.target.find('?');
        request.path = request.target.substr(0, question);
        if (question != std::string::npos) request.query = request.target.substr(question + 1);

        std::size_t head_bytes = 0;
        for (;;) {
            if (!conn.read_line(line, kMaxHeadBytes)) return conn.drop();
            head_bytes += line.size();
            if (head_bytes > kMaxHeadBytes) return conn.drop();
            if (line.empty()) break;
            // A line that starts with a space or tab continues the header before it, and is joined
            // to it with one space.
            if ((line.front() == ' ' || line.front() == '\t') && !request.headers.empty()) {
                request.headers.back().second += " " + std::string(trim(line));
                continue;
            }
            // Only the first colon separates, so "Host: localhost:8443" keeps its port in the
            // value.
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) return conn.drop();
            request.headers.emplace_back(line.substr(0, colon),
                                         std::string(trim(std::string_view(line).substr(colon + 1))));
        }

        // Sent before the body is read: a client that asked for this may hold the body back until
        // it arrives.
        if (const auto expect = request.header("Expect"); expect && iequals(*expect, "100-continue")) {
            if (!conn.write_all("HTTP/1.1 100 Continue\r\n\r\n")) return conn.drop();
        }
        // Tested before Content-Length, so chunked framing wins when both are present. With
        // neither, the body stays empty.
        if (const auto te = request.header("Transfer-Encoding"); te && icontains(*te, "chunked")) {
            for (;;) {
                if (!conn.read_line(line, kMaxHeadBytes)) return conn.drop();
                // Parsing stops at the first character that is no hex digit, so an extension is
                // ignored: "1a;x=y" gives 26.
                const std::size_t size = std::strtoull(line.c_str(), nullptr, 16);
                if (size == 0) break;
                // The second read_line() takes the line end that follows each chunk's data, so the
                // next pass starts at a size line.
                if (request.body.size() + size > kMaxBodyBytes || !conn.read_exact(request.body, size) ||
                    !conn.read_line(line, 2)) {
                    return conn.drop();
                }
            }
            // Trailer fields after the last chunk are read and thrown away, up to the blank line
            // that ends the message.
            do {
                if (!conn.read_line(line, kMaxHeadBytes)) return conn.drop();
            } while (!line.empty());
        } else if (const auto cl = request.header("Content-Length")) {
            const std::size_t size = std::strtoull(cl->c_str(), nullptr, 10);
            if (size > kMaxBodyBytes || !conn.read_exact(request.body, size)) return conn.drop();
        }

        {
            std::lock_guard lock(mutex_);
            // Logged before the handler runs, so a test can wait for a request whose reply is
            // still held back, and a client that has its answer is sure to be in the log.
            log_.push_back(request);
        }
        cv_.notify_all();

        const Reply reply = route(request);
        if (!answer(conn, request, reply)) return;
    }
}

Reply HttpsServer::route(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        const auto it = routes_.find({request.method, request.path});
        // Copied under the lock but called without it, so a handler may block, or call back into
        // the server, without holding up other connections.
        handler = it != routes_.end() ? it->second : fallback_;
    }
    // An exception that left the connection's thread would end the whole test program; the client
    // gets a 500 with the message instead.
    try {
        return handler(request);
    } catch (const std::exception& e) {
        return Reply::text(500, std::string("handler failed: ") + e.what());
    } catch (...) {
        return Reply::text(500, "handler failed");
    }
}

// Waits for a gate or a length of time. Returns false when the server is stopping, and the caller
// then gives up the connection.
bool HttpsServer::pause(const Pause& p) {
    if (p.gate) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return false;
            gates_.insert(p.gate);
        }
        // The result is not looked at: if the gate is still closed when the time is up, the reply
        // goes on as if it had opened.
        p.gate->wait(test_support::scaled(std::chrono::minutes(2)));
    } else {
        std::unique_lock lock(mutex_);
        // Each logged request also notifies this variable; the predicate sends the thread back to
        // sleep unless the server is stopping.
        cv_.wait_for(lock, p.time, [&] { return stopping_; });
    }
    std::lock_guard lock(mutex_);
    return !stopping_;
}

// Returns true only if the connection can carry another request; on false it has already been shut
// down. A hang-up takes precedence over raw bytes, and both over an ordinary reply.
bool HttpsServer::answer(Connection& conn, const RecordedRequest& request, const Reply& reply) {
    if (reply.hang_up) {
        conn.close_clean();
        return false;
    }
    if (reply.raw) {
        conn.write_all(*reply.raw);
        conn.close_clean();
        return false;
    }
    if (reply.pause_before_head && !pause(*reply.pause_before_head)) {
        conn.drop();
        return false;
    }
    // Without a Content-Length the client can tell the end of the body only by the close, so such
    // a reply has to end the connection.
    const bool wants_close = reply.close || reply.no_content_length || request.version == "HTTP/1.0" ||
                             iequals(request.header("Connection").value_or(""), "close");
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                       (reply.reason.empty() ? reason_for(reply.status) : reply.reason) + "\r\n";
    bool has_length = false;
    bool has_connection = false;
    for (const auto& [name, value] : reply.headers) {
        // Notes which headers the reply brings itself, so that the ones added below do not double
        // them.
        has_length = has_length || iequals(name, "Content-Length");
        has_connection = has_connection || iequals(name, "Connection");
        head += name + ": " + value + "\r\n";
    }
    if (!has_length && !reply.no_content_length) {
        // The reply may declare another length than its body has: 100 for a body of 10 bytes
        // leaves the client waiting for 90 more.
        head += "Content-Length: " + std::to_string(reply.content_length.value_or(reply.body.size())) + "\r\n";
    }
    if (wants_close && !has_connection) head += "Connection: close\r\n";
    head += "\r\n";
    if (!conn.write_all(head)) {
        conn.drop();
        return false;
    }

    // A HEAD request gets the same head, length included, but no body bytes.
    const std::string_view body = request.method == "HEAD" ? std::string_view() : std::string_view(reply.body);
    std::size_t sent = 0;
    // Positions count from the start of the body, not from the last send. One past the end is cut
    // back to the end, and one already passed sends nothing, so no byte goes out twice.
    auto send_until = [&](std::size_t position) {
        position = std::min(position, body.size());
        if (position <= sent) return true;
        const bool ok = conn.write_all(body.substr(sent, position - sent));
        sent = position;
        return ok;
    };
    for (const Pause& p : reply.body_pauses) {
        // A cut at or before this pause makes the pause pointless. With pauses at 10 and 40 and a
        // cut at 60, bytes 0-9, 10-39 and 40-59 go out, and then the connection drops.
        if (reply.drop_after && *reply.drop_after <= p.at) break;
        if (!send_until(p.at) || !pause(p)) {
            conn.drop();
            return false;
        }
    }
    if (reply.drop_after) {
        // Whether this succeeds makes no difference, since the connection is cut either way.
        send_until(*reply.drop_after);
        conn.drop();
        return false;
    }
    // Sends what is left after the last pause, or the whole body when there were none.
    if (!send_until(body.size())) {
        conn.drop();
        return false;
    }
    if (wants_close) {
        conn.close_clean();
        return false;
    }
    return true;
}

}  // namespace marlin::test
