// End-to-end tests of the HTTP client against the in-process test server.
#include "core/net/http_client.hpp"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/https_server.hpp"
#include "tests/support/test_ca.hpp"
#include "tests/support/time_factor.hpp"

namespace marlin::net {
namespace {

using namespace std::chrono_literals;
using test::Gate;
using test::HttpsServer;
using test::Pause;
using test::RecordedRequest;
using test::Reply;
using test::TestCa;
using test_support::scaled;
using Kind = TransportError::Kind;

// Options for a client that accepts the test server's certificate, through the shared test CA as
// an extra anchor. Tests that need a short limit set it on the request or change the returned
// copy, so these long limits remain the fallback.
ClientOptions trusting_options() {
    ClientOptions options;
    options.user_agent = "MarlinTest/1";
    // Generous: under the sanitizers on a busy machine a first TLS
    // handshake (which loads the system CA bundle) can take seconds.
    options.connect_timeout = scaled(30s);
    options.total_timeout = scaled(60s);
    options.extra_trust_anchors = TestCa::shared().ca_file().string();
    return options;
}

// Throws instead of using an ASSERT macro, because those macros need a function returning void,
// and this one also initialises a fixture member.
HttpClient make_client(ClientOptions options = trusting_options()) {
    auto client = HttpClient::create(std::move(options));
    if (!client) throw std::runtime_error("client: " + client.error().detail);
    return *client;
}

// Leaves the method at its default, which the server logs as GET. Callers that need another
// method, a body or limits set them on the returned request.
Request get(std::string url) {
    Request r;
    r.url = std::move(url);
    return r;
}

// Text for assertion messages: the status when an answer came, otherwise the error kind with its
// detail. It handles both outcomes because it is also streamed where a failure was expected but an
// answer arrived.
std::string failure_text(const std::expected<Response, TransportError>& result) {
    if (result) return "status " + std::to_string(result->status);
    return std::string(to_string(result.error().kind)) + " (" + result.error().detail + ")";
}

class HttpClientTest : public ::testing::Test {
protected:
    HttpClientTest() { server.on("GET", "/warm", Reply::text(200, "warm")); }

    // Opens a pooled connection, so that a following request on this thread
    // reuses it and its short time-outs measure the answer, not a TLS
    // handshake (slow under the sanitizers).
    void warm_up() { ASSERT_TRUE(client.send(get(server.url("/warm")))); }

    // Members are destroyed in reverse order, so the client goes away before the server it talks
    // to. The constructor body runs after both exist, and the /warm route is therefore in place
    // before a test starts.
    HttpsServer server;
    HttpClient client = make_client();
};

TEST_F(HttpClientTest, GetSendsHeadersAndReturnsStatusHeadersAndBody) {
    server.on("GET", "/hello",
              Reply::text(200, "hello there")
                  .header("X-Multi", "one")
                  .header("x-multi", "two")
                  .header("Content-Encoding", "identity"));
    // The route was registered as /hello, without the query. The server finds it by path, while
    // the logged target below must still contain ?a=1.
    Request request = get(server.url("/hello?a=1"));
    request.headers.add("X-One", "first");
    // libcurl reads a header line with nothing after the colon as a request to drop that header,
    // so an empty value needs its own form to reach the server. The log must show the field with
    // an empty value, not a missing field.
    request.headers.add("X-Empty", "");
    const auto response = client.send(request);
    ASSERT_TRUE(response) << failure_text(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hello there");
    EXPECT_EQ(response->body_size, 11u);
    EXPECT_EQ(response->header("X-MULTI"), "one");
    EXPECT_EQ(response->headers.get_all("x-multi"), (std::vector<std::string_view>{"one", "two"}));
    EXPECT_EQ(response->content_type(), "text/plain");
    EXPECT_EQ(response->content_length(), 11u);
    EXPECT_EQ(response->content_encoding(), "identity");

    const auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, "/hello?a=1");
    EXPECT_EQ(log[0].header("X-One"), "first");
    EXPECT_EQ(log[0].header("X-Empty"), "");
    EXPECT_EQ(log[0].header("User-Agent"), "MarlinTest/1");
    // The port belongs in Host because it is not the default one for https.
    EXPECT_EQ(log[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    // Bodies are never decoded, so nothing is asked for.
    EXPECT_FALSE(log[0].header("Accept-Encoding"));
    EXPECT_TRUE(log[0].body.empty());
}

TEST_F(HttpClientTest, MethodsSendTheirBodiesByteForByte) {
    // The explicit length keeps the string from ending at the NUL after 'a'. It counts the nine
    // characters written plus the literal's own terminating NUL, so the body has a zero byte in
    // the middle and another at the end.
    const std::string binary("a\0b\xff\r\n{}\x01", 10);
    const std::string large(1'500'000, 'L');  // past libcurl's threshold for Expect: 100-continue
    struct Case {
        Method method;
        const char* name;
        std::optional<std::string> body;
    };
    // POST and DELETE appear with and without a body, since a missing body takes a different path
    // from a present one. The 1.5 MB PUT makes sure that a large body arrives whole.
    const Case cases[] = {
        {Method::post, "POST", binary},
        {Method::post, "POST", std::nullopt},
        {Method::put, "PUT", large},
        {Method::patch, "PATCH", std::string("{\"a\":1}")},
        {Method::delete_, "DELETE", std::nullopt},
        {Method::delete_, "DELETE", std::string("x")},
        {Method::get, "GET", std::nullopt},
    };
    for (const Case& c : cases) {
        server.on(c.name, "/m", Reply::text(200, c.name));
    }
    std::size_t expected_requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.body ? " with body" : " without body"));
        Request request = get(server.url("/m"));
        request.method = c.method;
        if (c.body) request.body = SecretString(c.body->begin(), c.body->end());
        const auto response = client.send(request);
        ASSERT_TRUE(response) << failure_text(response);
        EXPECT_EQ(response->body, c.name);
        // The running count shows that one call to send makes exactly one request, with no repeat.
        ASSERT_EQ(server.request_count(), ++expected_requests);
        const RecordedRequest logged = server.requests().back();
        EXPECT_EQ(logged.method, c.name);
        EXPECT_EQ(logged.body, c.body.value_or(""));
        // With this header libcurl would hold the body back until the server replied or a short
        // wait ran out, so it must be absent even for the large PUT.
        EXPECT_FALSE(logged.header("Expect"));
        // No form content type is made up for a body without one.
        EXPECT_FALSE(logged.header("Content-Type"));
        // POST, PUT and PATCH must announce a length even when they have no body, and value_or
        // turns that case into 0. A GET or DELETE without a body is left unchecked, because a
        // length is not required there.
        if (c.body || c.method == Method::post || c.method == Method::put || c.method == Method::patch) {
            EXPECT_EQ(logged.header("Content-Length"), std::to_string(c.body.value_or("").size()));
        }
    }
}

TEST_F(HttpClientTest, JsonBodyAndBearerToken) {
    server.on("POST", "/api/launcher/login", Reply::json(200, R"({"ok":true})"));
    Request request = get(server.url("/api/launcher/login"));
    request.method = Method::post;
    request.set_json_body(SecretString(R"({"username":"ana","password":"pä ss"})"));
    request.set_bearer("tok.en-123");
    const auto response = client.send(request);
    ASSERT_TRUE(response) << failure_text(response);
    EXPECT_EQ(response->body, R"({"ok":true})");
    const RecordedRequest logged = server.requests().at(0);
    EXPECT_EQ(logged.body, R"({"username":"ana","password":"pä ss"})");
    EXPECT_EQ(logged.header("Content-Type"), "application/json");
    // Comparing the whole list of values proves that there is one Authorization field, with the
    // Bearer prefix added by set_bearer.
    EXPECT_EQ(logged.header_values("Authorization"), std::vector<std::string>{"Bearer tok.en-123"});
}

// A line break in a value would start a new header line, and a space or colon in a name, or no
// name, would change how the line is parsed. The bearer token takes the same check through
// set_bearer.
TEST_F(HttpClientTest, HeaderThatWouldBreakFramingIsRefusedUnsent) {
    const std::pair<const char*, const char*> fields[] = {
        {"X-Token", "abc\r\nX-Injected: 1"}, {"X-Token", "abc\ndef"}, {"Bad Name", "v"}, {"", "v"}, {"X-Colon:", "v"},
    };
    for (const auto& [name, value] : fields) {
        Request request = get(server.url("/"));
        request.headers.add(name, value);
        const auto response = client.send(request);
        ASSERT_FALSE(response) << name;
        EXPECT_EQ(response.error().kind, Kind::invalid_request) << name;
    }
    Request token = get(server.url("/"));
    token.set_bearer("evil\r\nX-Injected: 1");
    EXPECT_EQ(client.send(token).error().kind, Kind::invalid_request);
    // The refusal comes before any network work: not even a connection was opened.
    EXPECT_EQ(server.connection_count(), 0u);
}

TEST_F(HttpClientTest, RedirectIsHandedBackNotFollowed) {
    for (int status : {301, 302, 303, 307, 308}) {
        server.on("GET", "/from", Reply::redirect(status, "https://storage.test/files/abc?sig=1"));
        server.on("GET", "/files/abc", Reply::text(200, "followed"));
        const auto response = client.send(get(server.url("/from")));
        ASSERT_TRUE(response) << failure_text(response);
        EXPECT_EQ(response->status, status);
        EXPECT_TRUE(response->is_redirect());
        EXPECT_EQ(response->location(), "https://storage.test/files/abc?sig=1");
    }
    // /files/abc is registered on this server as well, so a client that went after the path of the
    // redirect would leave a second path in the log.
    for (const RecordedRequest& r : server.requests()) EXPECT_EQ(r.path, "/from");
}

TEST_F(HttpClientTest, SizeCapAcceptsExactlyTheLimitAndRefusesOneByteMore) {
    struct Case {
        std::size_t body;
        std::uint64_t cap;
        bool accepted;
    };
    // A cap of 0 is a real limit and not a way to say "no limit": an empty body passes and a
    // single byte fails. The 1 MiB pair checks the same boundary for a body that is likely to
    // arrive in several chunks.
    const Case cases[] = {
        {100, 100, true}, {101, 100, false},        {0, 0, true},
        {1, 0, false},    {1 << 20, 1 << 20, true}, {(1 << 20) + 1, 1 << 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("body " + std::to_string(c.body) + " cap " + std::to_string(c.cap));
        server.on("GET", "/body", Reply::text(200, std::string(c.body, 'b')));
        Request request = get(server.url("/body"));
        request.max_body_bytes = c.cap;
        const auto response = client.send(request);
        if (c.accepted) {
            ASSERT_TRUE(response) << failure_text(response);
            EXPECT_EQ(response->body.size(), c.body);
        } else {
            ASSERT_FALSE(response);
            EXPECT_EQ(response.error().kind, Kind::body_too_large);
            // The cap can be exceeded only after the server has begun to answer, so the error must
            // say that the connection was up.
            EXPECT_TRUE(response.error().connected);
        }
    }
}

// The chunk that would cross the cap is never handed over: the handler sees
// the 60 bytes before it and nothing of the 90 after.
TEST_F(HttpClientTest, SizeCapIsCheckedBeforeAChunkIsDelivered) {
    // The server stops after 60 bytes until the gate opens, and the handler opens it on receiving
    // them. Without the gate all 150 bytes could arrive as one chunk, which would be refused whole
    // and leave nothing delivered.
    auto gate = std::make_shared<Gate>();
    Reply reply = Reply::text(200, std::string(60, 'a') + std::string(90, 'b'));
    reply.body_pauses.push_back(Pause{60, gate, {}});
    server.on("GET", "/two-chunks", reply);
    Request request = get(server.url("/two-chunks"));
    request.max_body_bytes = 100;
    std::string delivered;
    StreamHandlers handlers;
    handlers.on_body = [&](std::string_view chunk) {
        delivered.append(chunk);
        gate->open();
        return true;
    };
    const auto response = client.send(request, handlers);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, Kind::body_too_large);
    EXPECT_EQ(delivered, std::string(60, 'a'));
}

TEST_F(HttpClientTest, StreamingGivesTheHeadFirstThenTheBodyInOrder) {
    std::string body;
    // The digits repeat from 0 to 9, so a lost, doubled or swapped chunk is likely to change the
    // text and not only its length.
    for (int i = 0; i < 50'000; ++i) body += std::to_string(i % 10);
    server.on("GET", "/file", Reply::text(200, body).header("X-Digest", "d"));
    std::string received;
    int heads = 0;
    StreamHandlers handlers;
    handlers.on_head = [&](const Response& head) {
        ++heads;
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.header("x-digest"), "d");
        // No body byte may reach on_body before on_head has run. The caller can thus decide from
        // the status and headers what to do with the data.
        EXPECT_TRUE(received.empty());
        return true;
    };
    handlers.on_body = [&](std::string_view chunk) {
        EXPECT_EQ(heads, 1);
        received.append(chunk);
        return true;
    };
    const auto response = client.send(get(server.url("/file")), handlers);
    ASSERT_TRUE(response) << failure_text(response);
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(received, body);
    // With a body handler the bytes go to the handler alone: body stays empty, while body_size
    // still counts what was received.
    EXPECT_EQ(response->body_size, body.size());
    EXPECT_TRUE(response->body.empty());
}

TEST_F(HttpClientTest, HandlersCanStopTheTransfer) {
    server.on("GET", "/file", Reply::text(200, std::string(10'000, 'x')));
    bool body_seen = false;
    StreamHandlers stop_at_head;
    stop_at_head.on_head = [](const Response&) { return false; };
    // The assignment is also the return value: the handler notes that it ran and returns true to
    // go on. It must not run at all, since on_head has already refused.
    stop_at_head.on_body = [&](std::string_view) { return body_seen = true; };
    const auto stopped = client.send(get(server.url("/file")), stop_at_head);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, Kind::aborted_by_caller);
    EXPECT_TRUE(stopped.error().connected);
    EXPECT_FALSE(body_seen);

    // Returning false means different things in the two handlers. From on_head it is the caller's
    // choice and gives aborted_by_caller; from on_body it means that the data could not be taken
    // and gives sink_failed.
    StreamHandlers refusing_sink;
    refusing_sink.on_body = [](std::string_view) { return false; };
    const auto refused = client.send(get(server.url("/file")), refusing_sink);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::sink_failed);

    // An exception must not unwind through libcurl, which is C code. It has to be caught in the
    // client and come back as the same error kind as a handler returning false.
    StreamHandlers throwing_sink;
    throwing_sink.on_body = [](std::string_view) -> bool { throw std::runtime_error("disk full"); };
    const auto thrown = client.send(get(server.url("/file")), throwing_sink);
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().kind, Kind::sink_failed);
}

TEST_F(HttpClientTest, RangeRequestAndContentRangeAnswer) {
    const std::string object = "0123456789abcdefghij";
    // The reply is fixed and does not depend on the range asked for. The test therefore checks the
    // logged Range header and the handed-back answer separately. Cutting at 10 leaves bytes 10 to
    // 19 of the 20, as Content-Range says.
    server.on("GET", "/files/obj", Reply::text(206, object.substr(10)).header("Content-Range", "bytes 10-19/20"));
    Request request = get(server.url("/files/obj"));
    request.set_range_from(10);
    const auto response = client.send(request);
    ASSERT_TRUE(response) << failure_text(response);
    EXPECT_EQ(response->status, 206);
    EXPECT_EQ(response->content_range(), "bytes 10-19/20");
    EXPECT_EQ(response->body, "abcdefghij");
    EXPECT_EQ(server.requests().back().header_values("Range"), std::vector<std::string>{"bytes=10-"});

    // Used on the same request, set_range must replace the open-ended range set before. The log
    // shows one Range value, not two. Both ends are inclusive, so 2-5 covers four bytes.
    request.set_range(2, 5);
    ASSERT_TRUE(client.send(request));
    EXPECT_EQ(server.requests().back().header_values("Range"), std::vector<std::string>{"bytes=2-5"});
}

TEST_F(HttpClientTest, ContentEncodingIsPassedThroughUndecoded) {
    // Not valid gzip: a client that decoded would fail or change the bytes.
    server.on("GET", "/packed", Reply::text(200, "\x1f\x8b not gzip").header("Content-Encoding", "gzip"));
    const auto response = client.send(get(server.url("/packed")));
    ASSERT_TRUE(response) << failure_text(response);
    EXPECT_EQ(response->content_encoding(), "gzip");
    EXPECT_EQ(response->body, "\x1f\x8b not gzip");
}

// The reply is written out by hand to reach forms that the Reply helpers do not build: an interim
// 103 head, a header value continued on a second line, extra spaces around a value, and a body
// with no length that ends when the connection closes.
TEST_F(HttpClientTest, RawAnswersInterimHeadsFoldedFieldsAndCloseDelimitedBodies) {
    server.on("GET", "/raw", [](const RecordedRequest&) {
        Reply r;
        r.raw =
            "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
            "HTTP/1.1 200 OK\r\nX-Fold: first\r\n  second\r\nX-Sp:   v  \r\n\r\n"
            "until the connection closes";
        return r;
    });
    const auto response = client.send(get(server.url("/raw")));
    ASSERT_TRUE(response) << failure_text(response);
    EXPECT_EQ(response->status, 200);
    // Link was part of the 103 head. Headers of an interim answer must not leak into the final
    // response.
    EXPECT_FALSE(response->header("Link"));
    // The line break and the two spaces that continue the field collapse into a single space.
    EXPECT_EQ(response->header("X-Fold"), "first second");
    EXPECT_EQ(response->header("X-Sp"), "v");
    EXPECT_FALSE(response->content_length());
    EXPECT_EQ(response->body, "until the connection closes");
}

// Failures once the connection is up come back with connected = true, so
// that callers can tell them from "never reached the server".
TEST_F(HttpClientTest, BrokenAnswersFailAfterConnecting) {
    struct Case {
        const char* name;
        Reply reply;
    };
    // Starts from a normal reply with a 100-byte body and applies one change, so a case states
    // nothing but its defect.
    auto with = [](auto change) {
        Reply r = Reply::text(200, std::string(100, 'x'));
        change(r);
        return r;
    };
    const Case cases[] = {
        {"closed after the head", with([](Reply& r) { r.drop_after = 0; })},
        {"dropped mid-body", with([](Reply& r) { r.drop_after = 50; })},
        {"shorter than announced", with([](Reply& r) {
             // All 100 bytes are sent but 150 were announced, so the client is still waiting for
             // 50 when the connection goes. In the case before, the body is cut at 50 of the 100
             // announced.
             r.content_length = 150;
             r.drop_after = 100;
         })},
        {"closed before any head", with([](Reply& r) { r.raw = ""; })},
        {"not HTTP", with([](Reply& r) { r.raw = "nonsense\r\n\r\n"; })},
        {"bad status line", with([](Reply& r) { r.raw = "HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n"; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", "/broken", c.reply);
        const auto response = client.send(get(server.url("/broken")));
        ASSERT_FALSE(response) << failure_text(response);
        EXPECT_EQ(response.error().kind, Kind::transfer_failed) << failure_text(response);
        EXPECT_TRUE(response.error().connected);
    }
}

// A server may close a kept-alive connection just as a request arrives on
// it. The request may have been acted on (a sign-in, a token rotation), so
// it is never sent again on a fresh connection: the caller gets a failure
// after connecting and decides.
TEST_F(HttpClientTest, RequestOnAReusedConnectionThatClosesUnansweredIsSentOnce) {
    // The reply depends on the request's place on its connection: the first is answered, a later
    // one is hung up on. If the client tried again on a fresh connection it would get the 200, and
    // the expected failure below would not appear. The /warm route has its own handler and always
    // answers.
    server.fallback([](const RecordedRequest& r) {
        if (r.on_connection == 1) return Reply::text(200, "answered on a fresh connection");
        Reply hang_up;
        hang_up.hang_up = true;
        return hang_up;
    });
    struct Case {
        Method method;
        std::string path;
        std::optional<SecretString> body;
    };
    const Case cases[] = {
        {Method::post, "/login", SecretString(R"({"email":"a@b.c"})")},
        {Method::post, "/refresh", std::nullopt},
        {Method::get, "/status", std::nullopt},
        {Method::put, "/put", SecretString("x")},
        {Method::delete_, "/delete", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The connection used in the previous round is gone, so a new one is needed each time.
        // Without it the request would be the first on its connection and would be answered.
        warm_up();
        Request request = get(server.url(c.path));
        request.method = c.method;
        request.body = c.body;
        const auto response = client.send(request);
        ASSERT_FALSE(response) << failure_text(response);
        EXPECT_EQ(response.error().kind, Kind::transfer_failed) << failure_text(response);
        EXPECT_TRUE(response.error().connected);
        std::size_t sent = 0;
        // Each case has its own path, so the count covers the requests of that case alone although
        // the log grows over the loop.
        for (const RecordedRequest& r : server.requests()) sent += r.path == c.path ? 1 : 0;
        EXPECT_EQ(sent, 1u);
    }
    // The failure leaves the pool usable.
    const auto next = client.send(get(server.url("/after")));
    ASSERT_TRUE(next) << failure_text(next);
    EXPECT_EQ(next->body, "answered on a fresh connection");
}

// Over TLS only the close alert tells a close-delimited body that ended
// from one whose connection was cut; a body with a length is complete when
// the length is reached, whatever follows.
TEST_F(HttpClientTest, CloseDelimitedBodyEndedWithoutTheTlsCloseAlertIsACut) {
    struct Case {
        const char* name;
        bool length_announced;
        bool close_alert;
        bool complete;
    };
    // The first two differ in nothing but the close alert, which decides between complete and cut.
    // The third lacks the alert too, but its announced length is reached, so it still counts as
    // complete.
    const Case cases[] = {
        {"no length, close alert", false, true, true},
        {"no length, no close alert", false, false, false},
        {"length, no close alert", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply reply = Reply::text(200, "every byte of the answer?");
        reply.no_content_length = !c.length_announced;
        reply.close = true;
        // Dropping after the full body size sends every body byte and then ends the connection
        // without the TLS close alert. Only the manner of closing is wrong, not the data.
        if (!c.close_alert) reply.drop_after = reply.body.size();
        server.on("GET", "/close-delimited", reply);
        const auto response = client.send(get(server.url("/close-delimited")));
        if (c.complete) {
            ASSERT_TRUE(response) << failure_text(response);
            EXPECT_EQ(std::string_view(response->body), reply.body);
        } else {
            ASSERT_FALSE(response) << failure_text(response);
            EXPECT_EQ(response.error().kind, Kind::transfer_failed) << failure_text(response);
            EXPECT_TRUE(response.error().connected);
        }
    }
}

TEST_F(HttpClientTest, BodyLongerThanAnnouncedIsCutAtTheAnnouncedLength) {
    Reply reply = Reply::text(200, "0123456789");
    // The server announces 4 bytes but sends 10. The client stops at the announced length and
    // hands back "0123" as a complete answer; the other six bytes are not an error.
    reply.content_length = 4;
    server.on("GET", "/long", reply);
    const auto response = client.send(get(server.url("/long")));
    ASSERT_TRUE(response) << failure_text(response);
    EXPECT_EQ(response->body, "0123");
}

// Real time-outs, kept short; the server holds the answer on a gate that is
// opened when the server stops.
TEST_F(HttpClientTest, StalledServerTimesOut) {
    struct Case {
        const char* name;
        bool stall_head;
        std::optional<std::chrono::milliseconds> total, idle, response;
    };
    // The total limit covers the whole request, the idle limit the time without data, and the
    // response limit the wait for the head. The first two are tried both before the head and
    // inside the body. A limit left empty keeps the long value of the client.
    const Case cases[] = {
        {"total, head stalled", true, 300ms, std::nullopt, std::nullopt},
        {"total, body stalled", false, 300ms, std::nullopt, std::nullopt},
        {"idle, head stalled", true, std::nullopt, 200ms, std::nullopt},
        {"idle, body stalled", false, std::nullopt, 200ms, std::nullopt},
        {"response, head stalled", true, std::nullopt, std::nullopt, 200ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply reply = Reply::text(200, std::string(1000, 's'));
        if (c.stall_head) {
            reply.pause_before_head = Pause{0, std::make_shared<Gate>(), {}};
        } else {
            // Ten of the 1000 body bytes go out first, so the transfer is under way when it
            // stalls.
            reply.body_pauses.push_back(Pause{10, std::make_shared<Gate>(), {}});
        }
        server.on("GET", "/stall", reply);
        Request request = get(server.url("/stall"));
        request.total_timeout = c.total;
        request.idle_timeout = c.idle;
        request.response_timeout = c.response;
        // The connection is opened before the clock starts. Otherwise a slow handshake could use
        // up the 200 or 300 ms, and the failure would come before the connection was up.
        warm_up();
        const auto start = std::chrono::steady_clock::now();
        const auto response = client.send(request);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, Kind::timed_out) << failure_text(response);
        EXPECT_TRUE(response.error().connected);
        // The bound is loose for busy machines but well below the client's 60 s total limit. A
        // short limit that was ignored would run on to that one and fail here.
        EXPECT_LT(elapsed, scaled(10s));
    }
}

// The idle clock restarts when the body handler returns: a caller that holds
// a chunk (a pause) longer than the idle limit does not trip it.
TEST_F(HttpClientTest, TimeInsideTheBodyHandlerIsNotIdleTime) {
    auto gate = std::make_shared<Gate>();
    Reply reply = Reply::text(200, std::string(20, 'p'));
    reply.body_pauses.push_back(Pause{10, gate, {}});
    server.on("GET", "/slow-sink", reply);
    Request request = get(server.url("/slow-sink"));
    // The handler sleeps for 700 ms against this limit of 300 ms, both scaled alike. If the time
    // in the handler counted as idle, the transfer would be ended before the second half arrived.
    request.idle_timeout = scaled(300ms);
    warm_up();
    std::string received;
    StreamHandlers handlers;
    handlers.on_body = [&](std::string_view chunk) {
        // Holds up the first chunk only. If the second half also arrives in pieces, they are
        // appended without a further delay.
        if (received.empty()) {
            // The rest is sent only once the handler is done with this chunk.
            std::this_thread::sleep_for(scaled(700ms));
            gate->open();
        }
        received.append(chunk);
        return true;
    };
    const auto response = client.send(request, handlers);
    ASSERT_TRUE(response) << failure_text(response);
    EXPECT_EQ(received, std::string(20, 'p'));
}

TEST_F(HttpClientTest, CancelAbortsAnInFlightTransferPromptly) {
    auto gate = std::make_shared<Gate>();
    Reply reply = Reply::text(200, "never");
    reply.pause_before_head = Pause{0, gate, {}};
    server.on("GET", "/wait", reply);
    // Written by the canceller thread and read by should_abort while send runs, so it must be
    // atomic. The time stamp next to it can be a plain variable because it is read only after the
    // join.
    std::atomic<bool> cancel{false};
    std::chrono::steady_clock::time_point cancelled_at;
    std::thread canceller([&] {
        // Waiting until the server has the request makes sure that the connection is up when the
        // cancel comes. That is why connected must be true below.
        ASSERT_TRUE(server.wait_for_requests(1));
        // Taken before the flag is set, so the measured time includes the whole reaction of the
        // client.
        cancelled_at = std::chrono::steady_clock::now();
        cancel = true;
    });
    Request request = get(server.url("/wait"));
    request.should_abort = [&] { return cancel.load(); };
    const auto response = client.send(request);
    const auto returned_at = std::chrono::steady_clock::now();
    canceller.join();
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, Kind::aborted_by_caller);
    EXPECT_TRUE(response.error().connected);
    EXPECT_LT(returned_at - cancelled_at, scaled(2s));
    // The gate is still closed, so the server had not been released to answer: the cancel ended
    // the transfer.
    EXPECT_FALSE(gate->is_open());
}

TEST(HttpClientConnect, CancelBeforeTheConnectionIsUpIsNotConnected) {
    HttpsServer::Options holding;
    // The held connection never gets through its TLS handshake. An open TCP connection alone does
    // not count as connected, so the abort must report false.
    holding.hold_connections = std::make_shared<Gate>();
    HttpsServer server(holding);
    const HttpClient client = make_client();
    Request request = get(server.url("/"));
    // Asks for the abort at the first check, in contrast to the in-flight case above, where the
    // flag changes later.
    request.should_abort = [] { return true; };
    const auto response = client.send(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, Kind::aborted_by_caller);
    EXPECT_FALSE(response.error().connected);
}

TEST(HttpClientConnect, NothingListeningIsAConnectFailure) {
    const HttpClient client = make_client();
    const auto response = client.send(get("https://127.0.0.1:" + std::to_string(HttpsServer::unused_port()) + "/"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, Kind::connect_failed);
    EXPECT_FALSE(response.error().connected);
    // The libcurl code is kept beside the error kind. Zero is CURLE_OK, so a real failure must
    // carry another value; which one is left open.
    EXPECT_NE(response.error().curl_code, 0);
}

TEST(HttpClientConnect, UnresolvableHostIsAConnectFailure) {
    const HttpClient client = make_client();
    // Names under .invalid are reserved and do not resolve, so the failure comes from name lookup
    // and not from a refused connection.
    const auto response = client.send(get("https://name-that-does-not-exist.invalid/"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, Kind::connect_failed);
    EXPECT_FALSE(response.error().connected);
}

TEST(HttpClientConnect, UntrustedOrMismatchedCertificateIsAConnectFailure) {
    // Declared before the server that gets a pointer to it, so it is destroyed after that server.
    TestCa other_ca;
    HttpsServer::Options untrusted;
    untrusted.ca = &other_ca;
    HttpsServer stranger(untrusted);
    HttpsServer trusted;
    ClientOptions system_only = trusting_options();
    // Without the extra anchor the client has only its default trust store, which does not know
    // the test CA.
    system_only.extra_trust_anchors.clear();
    ClientOptions wrong_name = trusting_options();
    // Sends wrong.example to the server whose CA is trusted. The issuer is accepted, and the name
    // check is what has to fail.
    wrong_name.connect_overrides.push_back({"wrong.example", 0, "127.0.0.1", trusted.port()});
    struct Case {
        const char* name;
        ClientOptions options;
        std::string url;
    };
    const Case cases[] = {
        {"certificate of another CA", trusting_options(), stranger.url("/")},
        {"test CA not trusted without the extra anchor", system_only, trusted.url("/")},
        {"name not in the certificate", wrong_name, "https://wrong.example:" + std::to_string(trusted.port()) + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpClient client = make_client(c.options);
        const auto response = client.send(get(c.url));
        ASSERT_FALSE(response) << failure_text(response);
        EXPECT_EQ(response.error().kind, Kind::connect_failed) << failure_text(response);
        EXPECT_FALSE(response.error().connected);
    }
    // No request may go out before the certificate has been accepted, since it could carry a token
    // or a password.
    EXPECT_EQ(stranger.request_count() + trusted.request_count(), 0u);
}

TEST(HttpClientConnect, ConnectTimeOutIsAConnectFailure) {
    // The server accepts the TCP connection but never answers the TLS
    // handshake, so the attempt outlives the connect limit.
    HttpsServer::Options holding;
    holding.hold_connections = std::make_shared<Gate>();
    HttpsServer server(holding);
    ClientOptions options = trusting_options();
    // This limit needs no scaling: the handshake is never answered, so a slow machine can delay
    // the failure but cannot turn it into a success.
    options.connect_timeout = 300ms;
    const HttpClient client = make_client(options);
    const auto start = std::chrono::steady_clock::now();
    const auto response = client.send(get(server.url("/")));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, Kind::connect_failed) << failure_text(response);
    EXPECT_FALSE(response.error().connected);
    // libcurl gives the same code for a connect time-out and for a stalled transfer. The code
    // alone cannot choose the error kind: here the connection never came up, so it is
    // connect_failed and not timed_out.
    EXPECT_EQ(response.error().curl_code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, scaled(20s));
}

TEST(HttpClientPolicy, HttpsIsRequiredUnlessLoopbackIsAllowed) {
    auto plain = HttpsServer::plain();
    plain->on("GET", "/", Reply::text(200, "plain"));
    const std::string port = std::to_string(plain->port());
    ClientOptions allowing = trusting_options();
    allowing.allow_plain_http_loopback = true;
    // Makes storage.test lead to the loopback server. It is still refused below, so the rule looks
    // at the host in the URL and not at the address an override gives it.
    allowing.connect_overrides.push_back({"storage.test", 0, "127.0.0.1", plain->port()});
    const HttpClient strict = make_client();
    const HttpClient lenient = make_client(allowing);
    struct Case {
        const HttpClient* client;
        std::string url;
        bool sent;
    };
    const Case cases[] = {
        {&strict, "http://127.0.0.1:" + port + "/", false},
        {&strict, "http://localhost:" + port + "/", false},
        {&lenient, "http://127.0.0.1:" + port + "/", true},
        {&lenient, "http://localhost:" + port + "/", true},
        {&lenient, "http://0x7f.1:" + port + "/", true},
        {&lenient, "http://storage.test:" + port + "/", false},
        {&lenient, "ftp://127.0.0.1:" + port + "/", false},
        {&lenient, "not a url", false},
        {&lenient, "", false},
    };
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto response = c.client->send(get(c.url));
        if (c.sent) {
            ASSERT_TRUE(response) << failure_text(response);
            EXPECT_EQ(response->body, "plain");
            ++sent;
        } else {
            ASSERT_FALSE(response);
            EXPECT_EQ(response.error().kind, Kind::invalid_request);
            EXPECT_FALSE(response.error().connected);
        }
        // Compared after refused cases too, so a request that was sent and then reported as an
        // error would be noticed.
        EXPECT_EQ(plain->request_count(), sent);
    }
}

TEST(HttpClientPolicy, ClientWithUnreadableTrustAnchorsIsNotBuilt) {
    ClientOptions missing;
    missing.extra_trust_anchors = "/nonexistent/ca.pem";
    // Bad anchors are reported when the client is created, not at its first request. The second
    // case uses a file that exists but holds JSON, so reading the file is not enough: it must
    // contain certificates.
    EXPECT_EQ(HttpClient::create(missing).error().kind, Kind::setup_failed);
    ClientOptions not_pem;
    not_pem.extra_trust_anchors = std::string(MARLIN_TEST_DATA_DIR) + "/url_cases.json";
    EXPECT_EQ(HttpClient::create(not_pem).error().kind, Kind::setup_failed);
}

TEST(HttpClientOverride, ConnectOverrideReachesTheTestHostUnderItsName) {
    HttpsServer server;
    server.on("GET", "/files/abc", Reply::text(200, "object"));
    ClientOptions options = trusting_options();
    // The URL names no port, so it uses the https default 443, which this entry maps to the port
    // the server really has. Name and port must both match for the override to apply.
    options.connect_overrides.push_back({"storage.test", 443, "127.0.0.1", server.port()});
    const HttpClient client = make_client(options);
    const auto response = client.send(get("https://storage.test/files/abc"));
    ASSERT_TRUE(response) << failure_text(response);
    EXPECT_EQ(response->body, "object");
    // The server still sees the name from the URL. The port is left out since 443 is the default,
    // and neither the loopback address nor the real port shows.
    EXPECT_EQ(server.requests().at(0).header("Host"), "storage.test");
    // Another port of that name is not redirected.
    const auto other = client.send(get("https://storage.test:" + std::to_string(HttpsServer::unused_port()) + "/"));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind, Kind::connect_failed);
}

TEST_F(HttpClientTest, SequentialRequestsReuseOneConnection) {
    server.on("GET", "/n", Reply::text(200, "n"));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(client.send(get(server.url("/n"))));
    // Copies share the pool.
    const HttpClient copy = client;
    ASSERT_TRUE(copy.send(get(server.url("/n"))));
    // Five requests from the client and one from its copy all went over a single connection, so
    // the copy did not start a pool of its own.
    EXPECT_EQ(server.connection_count(), 1u);
    for (const RecordedRequest& r : server.requests()) EXPECT_EQ(r.connection, 1u);
}

TEST_F(HttpClientTest, ManyThreadsShareOneClient) {
    // The answer repeats the path of its request. A thread that was handed another thread's answer
    // would find the wrong path and not count it as good.
    server.fallback([](const RecordedRequest& r) { return Reply::text(200, "echo " + r.path); });
    constexpr int kThreads = 8;
    constexpr int kPerThread = 25;
    std::atomic<int> good{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run. The rest is captured by reference, which holds because the threads are
        // joined before those variables go out of scope.
        workers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
                const auto response = client.send(get(server.url(path)));
                if (response && std::string_view(response->body) == "echo " + path) ++good;
            }
        });
    }
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(good.load(), kThreads * kPerThread);
    // 8 threads with 25 requests each make 200, and an exact match means that none was lost or
    // sent twice.
    EXPECT_EQ(server.request_count(), static_cast<std::size_t>(kThreads * kPerThread));
    // Connections are reused: at most one per pooled handle.
    EXPECT_LE(server.connection_count(), 16u);
}

}  // namespace
}  // namespace marlin::net
