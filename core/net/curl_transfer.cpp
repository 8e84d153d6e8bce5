#include "core/net/curl_transfer.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "core/net/curl_errors.hpp"
#include "core/text/ascii.hpp"
#include "core/text/wipe.hpp"

namespace marlin::net::detail {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What a line of the header list does: send the field, or drop one that
// libcurl would add of its own.
enum class Field : std::uint8_t { send, drop };

// A header list whose strings are zeroed before libcurl frees them: they
// may carry tokens.
class HeaderList {
public:
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() {
        for (curl_slist* p = list_; p != nullptr; p = p->next) wipe_bytes(p->data, std::strlen(p->data));
        curl_slist_free_all(list_);
    }

    // An empty value is sent as an empty field ("Name;" is libcurl's way to
    // say so); Field::drop sends "Name:".
    bool add(std::string_view name, std::string_view value, Field field = Field::send) {
        SecretString line;
        line.reserve(name.size() + value.size() + 2);
        line.append(name);
        if (field == Field::drop) {
            line.push_back(':');
        } else if (value.empty()) {
            line.push_back(';');
        } else {
            line.append(": ");
            line.append(value);
        }
        curl_slist* grown = curl_slist_append(list_, line.c_str());
        wipe_text(line);
        if (grown == nullptr) return false;
        list_ = grown;
        return true;
    }

    curl_slist* get() const noexcept { return list_; }

private:
    curl_slist* list_ = nullptr;
};

bool is_token_char(char c) noexcept {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool valid_field(const HeaderField& field) noexcept {
    if (field.name.empty()) return false;
    for (char c : field.name) {
        if (!is_token_char(c)) return false;
    }
    for (char c : field.value) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

std::string_view trim(std::string_view s) noexcept {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// The status code of a line "HTTP/<version> <code> ...", or -1.
int parse_status_line(std::string_view line) noexcept {
    if (line.substr(0, 5) != "HTTP/") return -1;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return -1;
    int code = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return -1;
        code = code * 10 + (line[i] - '0');
    }
    if (line.size() > space + 4 && line[space + 4] != ' ' && line[space + 4] != '\r' && line[space + 4] != '\n') {
        return -1;
    }
    return code;
}

class Transfer;

// The transfer running on this thread. TLS callbacks run inside
// curl_multi_perform on the sending thread and only ever for that
// transfer's connections (each pooled handle has its own connection cache).
thread_local Transfer* current_transfer = nullptr;

void note_close_alert(Transfer& transfer) noexcept;

// Over TLS, the end of a body that runs until the connection closes is told
// from a cut only by the peer's close alert. libcurl takes a bare end of the
// stream for a clean close, so the alert is watched for here.
void on_tls_message(int write_p, int, int content_type, const void* buf, std::size_t len, SSL*, void*) {
    if (write_p != 0 || content_type != SSL3_RT_ALERT || len < 2 || current_transfer == nullptr) return;
    if (static_cast<const unsigned char*>(buf)[1] == SSL_AD_CLOSE_NOTIFY) note_close_alert(*current_transfer);
}

// Every TLS context libcurl makes for a transfer. The library decrypts an
// answer's records in a buffer of its own: zeroed once read, they leave no
// token or answer body behind.
CURLcode on_tls_context(CURL* easy, void* ssl_ctx, void* trust) noexcept {
    SSL_CTX_set_msg_callback(static_cast<SSL_CTX*>(ssl_ctx), &on_tls_message);
    SSL_CTX_set_options(static_cast<SSL_CTX*>(ssl_ctx), SSL_OP_CLEANSE_PLAINTEXT);
    return TrustStore::install(easy, ssl_ctx, trust);
}

// Framing of an HTTP/1 answer's body: a length or chunks, else it runs until
// the connection closes.
bool has_framed_body(std::string_view status_line, const Headers& headers, int status, Method method) {
    if (status_line.substr(0, 7) != "HTTP/1.") return true;
    if (method == Method::head || status == 204 || status == 304) return true;
    if (headers.contains("Content-Length")) return true;
    for (std::string_view coding : headers.get_all("Transfer-Encoding")) {
        coding = trim(coding);
        if (coding.size() >= 7 && text::ascii_equal_ignoring_case(coding.substr(coding.size() - 7), "chunked")) {
            return true;
        }
    }
    return false;
}

// Sets the options of one handle and remembers whether libcurl refused
// any of them.
class Options {
public:
    explicit Options(CURL* easy) noexcept : easy_(easy) {}

    template <class T>
    void operator()(CURLoption option, T value) noexcept {
        if (curl_easy_setopt(easy_, option, value) != CURLE_OK) ok_ = false;
    }

    bool ok() const noexcept { return ok_; }

private:
    CURL* easy_;
    bool ok_ = true;
};

class CurrentTransfer {
public:
    explicit CurrentTransfer(Transfer* transfer) noexcept : outer_(std::exchange(current_transfer, transfer)) {}
    CurrentTransfer(const CurrentTransfer&) = delete;
    CurrentTransfer& operator=(const CurrentTransfer&) = delete;
    ~CurrentTransfer() { current_transfer = outer_; }

private:
    Transfer* outer_;
};

class Transfer {
public:
    friend void note_close_alert(Transfer& transfer) noexcept;

    Transfer(const Request& request, const TransferSettings& settings, const StreamHandlers* handlers)
        : request_(request), settings_(settings), handlers_(handlers), start_(Clock::now()), last_activity_(start_) {
        error_buffer_[0] = '\0';
    }

    std::expected<Response, TransportError> run(CURL* easy, CURLM* multi, CURLSH* share) {
        HeaderList headers;
        if (auto failure = configure(easy, share, headers)) return std::unexpected(std::move(*failure));
        if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
            return std::unexpected(
                make_error(TransportError::Kind::setup_failed, Connection::not_made, "cannot start the transfer"));
        }
        std::optional<CURLcode> result;
        bool multi_failed = false;
        const CurrentTransfer current(this);
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                multi_failed = true;
                break;
            }
            if (stop_ || running == 0) break;
            if (check_limits(Clock::now())) break;
            if (curl_multi_poll(multi, nullptr, 0, poll_wait_ms(Clock::now()), nullptr) != CURLM_OK) {
                multi_failed = true;
                break;
            }
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
        }
        // Removing a handle whose transfer is not done closes its connection,
        // so an abandoned answer never leaks into the next request.
        curl_multi_remove_handle(multi, easy);
        // The handle goes back to the pool: drop its pointers to this
        // transfer and to the header list before they die.
        curl_easy_reset(easy);
        return finish(result, multi_failed);
    }

private:
    std::optional<TransportError> configure(CURL* easy, CURLSH* share, HeaderList& headers) {
        if (auto refused = check_request()) return refused;
        if (!fill_headers(headers)) {
            return make_error(TransportError::Kind::setup_failed, Connection::not_made, "out of memory");
        }
        curl_easy_reset(easy);
        Options set(easy);
        set_route(set, share);
        set_tls(set);
        set_headers(set, headers);
        set_timeouts(set);
        set_callbacks(set);
        set_method_and_body(set);
        if (!set.ok()) {
            return make_error(TransportError::Kind::setup_failed, Connection::not_made, "libcurl refused an option");
        }
        return std::nullopt;
    }

    // Refused before anything is sent: a field that could break the
    // request's framing, a HEAD request with a body.
    std::optional<TransportError> check_request() const {
        for (const HeaderField& field : request_.headers) {
            if (!valid_field(field)) {
                return make_error(TransportError::Kind::invalid_request, Connection::not_made,
                                  "a header name or value holds a forbidden character");
            }
        }
        if (request_.method == Method::head && request_.body) {
            return make_error(TransportError::Kind::invalid_request, Connection::not_made,
                              "a HEAD request carries no body");
        }
        return std::nullopt;
    }

    // False when the list could not grow.
    bool fill_headers(HeaderList& headers) const {
        bool ok = true;
        for (const HeaderField& field : request_.headers) ok = ok && headers.add(field.name, field.value);
        // libcurl would otherwise add "Expect: 100-continue" to large bodies
        // and a form content type to any body.
        if (!request_.headers.contains("Expect")) ok = ok && headers.add("Expect", "", Field::drop);
        const bool sends_body = request_.body.has_value() || request_.method == Method::post ||
                                request_.method == Method::put || request_.method == Method::patch;
        if (sends_body && !request_.headers.contains("Content-Type")) {
            ok = ok && headers.add("Content-Type", "", Field::drop);
        }
        return ok;
    }

    // The normalised URL alone, over the schemes allowed for it: a redirect
    // is the caller's to follow. Test builds may send a host to another
    // address.
    void set_route(Options& set, CURLSH* share) const {
        set(CURLOPT_URL, settings_.url.c_str());
        set(CURLOPT_PROTOCOLS_STR, settings_.allow_http ? "http,https" : "https");
        set(CURLOPT_FOLLOWLOCATION, 0L);
        set(CURLOPT_SHARE, share);
        if (settings_.connect_to != nullptr) set(CURLOPT_CONNECT_TO, settings_.connect_to);
    }

    // Verification is always on, from TLS 1.2 up.
    void set_tls(Options& set) const {
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        // The client's one store replaces the bundle libcurl would load into
        // each TLS context (see TrustStore).
        set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
        set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
        set(CURLOPT_SSL_CTX_FUNCTION, &on_tls_context);
        set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(settings_.trust));
    }

    // The answer reaches the caller as the server sent it: its body not
    // decoded, no proxy's answer among its headers.
    void set_headers(Options& set, const HeaderList& headers) const {
        if (settings_.user_agent != nullptr && !settings_.user_agent->empty()) {
            set(CURLOPT_USERAGENT, settings_.user_agent->c_str());
        }
        set(CURLOPT_HTTPHEADER, headers.get());
        set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    }

    // libcurl's own limits, kept without signals; the idle and answer-head
    // limits are check_limits'.
    void set_timeouts(Options& set) const {
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
        set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.total_timeout.count()));
    }

    void set_callbacks(Options& set) {
        set(CURLOPT_ERRORBUFFER, error_buffer_);
        set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        set(CURLOPT_HEADERDATA, static_cast<void*>(this));
        set(CURLOPT_WRITEFUNCTION, &Transfer::on_write);
        set(CURLOPT_WRITEDATA, static_cast<void*>(this));
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
        set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
        set(CURLOPT_PREREQFUNCTION, &Transfer::on_prereq);
        set(CURLOPT_PREREQDATA, static_cast<void*>(this));
        set(CURLOPT_SOCKOPTFUNCTION, &Transfer::on_sockopt);
        set(CURLOPT_SOCKOPTDATA, static_cast<void*>(this));
    }

    void set_method_and_body(Options& set) const {
        static const char kEmptyBody[] = "";
        const char* body = request_.body ? request_.body->data() : kEmptyBody;
        const auto body_size = static_cast<curl_off_t>(request_.body ? request_.body->size() : 0);
        switch (request_.method) {
            case Method::head: set(CURLOPT_NOBODY, 1L); break;
            case Method::get:
            case Method::delete_:
                if (request_.body) {
                    set(CURLOPT_POSTFIELDSIZE_LARGE, body_size);
                    set(CURLOPT_POSTFIELDS, body);
                } else {
                    set(CURLOPT_HTTPGET, 1L);
                }
                if (request_.method != Method::get || request_.body) {
                    set(CURLOPT_CUSTOMREQUEST, to_string(request_.method).data());
                }
                break;
            case Method::post:
            case Method::put:
            case Method::patch:
                // The body is read in place, not copied by libcurl.
                set(CURLOPT_POSTFIELDSIZE_LARGE, body_size);
                set(CURLOPT_POSTFIELDS, body);
                if (request_.method != Method::post) set(CURLOPT_CUSTOMREQUEST, to_string(request_.method).data());
                break;
        }
    }

    Connection connection() const noexcept { return connected_ ? Connection::made : Connection::not_made; }

    void stop(TransportError::Kind kind, std::string detail) {
        if (!stop_) stop_ = make_error(kind, connection(), std::move(detail));
    }

    bool abort_requested() noexcept {
        if (!request_.should_abort) return false;
        try {
            return request_.should_abort();
        } catch (...) {
            return true;
        }
    }

    bool check_limits(Clock::time_point now) {
        if (stop_) return true;
        if (abort_requested()) {
            stop(TransportError::Kind::aborted_by_caller, "aborted by the caller");
            return true;
        }
        if (settings_.idle_timeout.count() > 0 && now - last_activity_ >= settings_.idle_timeout) {
            stop(TransportError::Kind::timed_out, "no data within the idle time-out");
            return true;
        }
        if (settings_.response_timeout.count() > 0 && !head_complete_ && now - start_ >= settings_.response_timeout) {
            stop(TransportError::Kind::timed_out, "no answer head within the response time-out");
            return true;
        }
        return false;
    }

    int poll_wait_ms(Clock::time_point now) const {
        milliseconds wait{1000};
        if (request_.should_abort) wait = std::min(wait, milliseconds{50});
        auto until = [&](Clock::time_point deadline) {
            const auto left = std::chrono::ceil<milliseconds>(deadline - now);
            wait = std::min(wait, std::max(left, milliseconds{1}));
        };
        if (settings_.idle_timeout.count() > 0) until(last_activity_ + settings_.idle_timeout);
        if (settings_.response_timeout.count() > 0 && !head_complete_) until(start_ + settings_.response_timeout);
        return static_cast<int>(wait.count());
    }

    std::expected<Response, TransportError> finish(std::optional<CURLcode> result, bool multi_failed) {
        if (stop_) {
            TransportError error = std::move(*stop_);
            error.connected = connected_;
            if (error.kind == TransportError::Kind::timed_out && !connected_) {
                error.kind = TransportError::Kind::connect_failed;
            }
            return std::unexpected(std::move(error));
        }
        if (multi_failed || !result) {
            return std::unexpected(make_error(TransportError::Kind::setup_failed, connection(), "libcurl failed"));
        }
        const CURLcode code = *result;
        if (code == CURLE_OK) {
            if (!head_complete_) {
                return std::unexpected(
                    make_error(TransportError::Kind::transfer_failed, connection(), "the answer had no head"));
            }
            if (runs_to_close_ && !settings_.allow_http && !close_alert_) {
                return std::unexpected(make_error(TransportError::Kind::transfer_failed, Connection::made,
                                                  "the connection ended without the TLS close alert"));
            }
            return std::move(response_);
        }
        return std::unexpected(curl_failure(code, connection(), error_buffer_));
    }

    void head_line(std::string_view line) {
        if (head_complete_) return;  // trailers of a chunked body
        const std::string_view content = trim(line);
        if (const int status = parse_status_line(line); status >= 0) {
            pending_status_ = status;
            pending_status_line_.assign(content);
            pending_headers_.clear();
            return;
        }
        if (content.empty() && (line.empty() || line.front() == '\r' || line.front() == '\n')) {
            if (pending_status_ >= 200) complete_head();
            // An interim 1xx answer: the final one follows.
            pending_status_ = 0;
            pending_headers_.clear();
            return;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            if (!content.empty()) {
                pending_headers_.append_to_last(" ");
                pending_headers_.append_to_last(content);
            }
            return;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        pending_headers_.add(line.substr(0, colon), trim(line.substr(colon + 1)));
    }

    void complete_head() {
        head_complete_ = true;
        response_.status = pending_status_;
        response_.headers = std::move(pending_headers_);
        runs_to_close_ = !has_framed_body(pending_status_line_, response_.headers, response_.status, request_.method);
        if (handlers_ == nullptr) {
            // Reserve what is announced, within the cap, so that the body
            // grows without copies; never trust a large announcement.
            const std::uint64_t limit = request_.max_body_bytes.value_or(std::uint64_t{1} << 20);
            if (const auto length = response_.content_length(); length && *length <= limit) {
                response_.body.reserve(static_cast<std::size_t>(*length));
            }
        }
        if (handlers_ != nullptr && handlers_->on_head) {
            bool go_on = false;
            try {
                go_on = handlers_->on_head(response_);
            } catch (...) {
                go_on = false;
            }
            if (!go_on) stop(TransportError::Kind::aborted_by_caller, "stopped by the caller at the answer head");
        }
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) noexcept {
        auto* t = static_cast<Transfer*>(self);
        const std::size_t n = size * count;
        t->connected_ = true;
        t->last_activity_ = Clock::now();
        try {
            t->head_line(std::string_view(data, n));
        } catch (...) {
            t->stop(TransportError::Kind::setup_failed, "out of memory");
        }
        return t->stop_ ? 0 : n;
    }

    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self) noexcept {
        auto* t = static_cast<Transfer*>(self);
        const std::size_t n = size * count;
        if (t->stop_) return 0;
        if (t->request_.max_body_bytes && t->response_.body_size + n > *t->request_.max_body_bytes) {
            t->stop(TransportError::Kind::body_too_large, "the body is larger than allowed");
            return 0;
        }
        try {
            if (t->handlers_ == nullptr) {
                t->response_.body.append(data, n);
            } else if (t->handlers_->on_body && !t->handlers_->on_body(std::string_view(data, n))) {
                t->stop(TransportError::Kind::sink_failed, "the body handler refused a chunk");
                return 0;
            }
        } catch (...) {
            t->stop(TransportError::Kind::sink_failed, "the body handler failed");
            return 0;
        }
        t->response_.body_size += n;
        // The idle clock restarts after the handler returns: time the caller
        // spends with a chunk (a pause, a slow disk) is not the server's.
        t->last_activity_ = Clock::now();
        return n;
    }

    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) noexcept {
        auto* t = static_cast<Transfer*>(self);
        const auto now = Clock::now();
        if (uploaded != t->uploaded_) {
            t->uploaded_ = uploaded;
            t->last_activity_ = now;
        }
        try {
            return t->check_limits(now) ? 1 : 0;
        } catch (...) {
            return 1;
        }
    }

    // When a reused connection closes before any answer byte, libcurl sends
    // the request again on a fresh one. The server may have acted on the
    // first copy (a sign-in, a token rotation, a play ticket), so a request
    // goes out at most once: the second attempt is refused before it opens
    // a connection, and the caller sees a failure after connecting.
    void refuse_resend() noexcept {
        connected_ = true;
        try {
            stop(TransportError::Kind::transfer_failed, "the connection closed before the answer");
        } catch (...) {
            stop_.emplace();
        }
    }

    // A connection is up (TLS included), new or reused, and the request is
    // about to be sent.
    static int on_prereq(void* self, char*, char*, int, int) noexcept {
        auto* t = static_cast<Transfer*>(self);
        if (t->request_sent_) {
            t->refuse_resend();
            return CURL_PREREQFUNC_ABORT;
        }
        t->request_sent_ = true;
        t->close_alert_ = false;
        t->connected_ = true;
        t->last_activity_ = Clock::now();
        return CURL_PREREQFUNC_OK;
    }

    // A new socket is about to connect.
    static int on_sockopt(void* self, curl_socket_t, curlsocktype) noexcept {
        auto* t = static_cast<Transfer*>(self);
        if (t->request_sent_) {
            t->refuse_resend();
            return CURL_SOCKOPT_ERROR;
        }
        t->connected_ = false;
        return CURL_SOCKOPT_OK;
    }

    const Request& request_;
    const TransferSettings& settings_;
    const StreamHandlers* handlers_;
    const Clock::time_point start_;
    Clock::time_point last_activity_;
    curl_off_t uploaded_ = 0;
    bool connected_ = false;
    bool request_sent_ = false;
    bool close_alert_ = false;
    bool runs_to_close_ = false;
    bool head_complete_ = false;
    int pending_status_ = 0;
    std::string pending_status_line_;
    Headers pending_headers_;
    Response response_;
    std::optional<TransportError> stop_;
    char error_buffer_[CURL_ERROR_SIZE];
};

void note_close_alert(Transfer& transfer) noexcept { transfer.close_alert_ = true; }

// After a time-out or a failed connection or transfer nothing says whether
// the connection still carries anything. Over HTTP/1 libcurl closes it, but
// a multiplexed (HTTP/2) connection outlives the stream that failed on it
// and would be handed to the next request, which then waits on the same
// silent connection; a retry must meet a fresh one. Refusals of the caller
// leave a connection whose server answered, which is kept.
bool connection_in_doubt(const std::expected<Response, TransportError>& result) noexcept {
    if (result) return false;
    switch (result.error().kind) {
        case TransportError::Kind::connect_failed:
        case TransportError::Kind::timed_out:
        case TransportError::Kind::transfer_failed:
        case TransportError::Kind::setup_failed: return true;
        case TransportError::Kind::invalid_request:
        case TransportError::Kind::aborted_by_caller:
        case TransportError::Kind::body_too_large:
        case TransportError::Kind::sink_failed: return false;
    }
    return true;
}

}  // namespace

std::expected<Response, TransportError> run_transfer(CurlPool& pool, const Request& request,
                                                     const TransferSettings& settings, const StreamHandlers* handlers) {
    const auto slot = pool.acquire();
    if (!slot) {
        return std::unexpected(
            make_error(TransportError::Kind::setup_failed, Connection::not_made, "cannot make a libcurl handle"));
    }
    std::expected<Response, TransportError> result;
    try {
        Transfer transfer(request, settings, handlers);
        result = transfer.run(slot->easy, slot->multi, pool.share());
    } catch (...) {
        result = std::unexpected(make_error(TransportError::Kind::setup_failed, Connection::not_made, "out of memory"));
    }
    if (connection_in_doubt(result)) {
        pool.discard(*slot);
    } else {
        pool.release(*slot);
    }
    return result;
}

}  // namespace marlin::net::detail
