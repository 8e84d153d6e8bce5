// A connection that failed is never handed to the next request: over
// HTTP/2 a stream that fails leaves its connection open, and a request sent
// into a connection that went silent would only wait again. Against nginx,
// through a switch that cuts or stalls one connection.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/net/http_client.hpp"
#include "tests/support/game_folder.hpp"
#include "tests/support/nginx_server.hpp"
#include "tests/support/tcp_switch.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/time_factor.hpp"

namespace marlin::net {
namespace {

using namespace std::chrono_literals;
using test::TcpSwitch;
using test_support::NginxServer;
using test_support::scaled;
using Protocol = NginxServer::Protocol;

constexpr std::size_t kLargeSize = 2 << 20;

Request fetch_of(std::string url, std::optional<std::chrono::milliseconds> idle = std::nullopt) {
    Request request;
    request.url = std::move(url);
    request.idle_timeout = idle;
    return request;
}

std::string outcome_of(const std::expected<Response, TransportError>& result) {
    if (result) return "status " + std::to_string(result->status);
    return std::string(to_string(result.error().kind)) + " (" + result.error().detail + ")";
}

TEST(ConnectionAfterAFault, TheNextRequestToTheHostOpensAFreshConnection) {
    test_support::TempFolder site;
    const std::string large = test_support::pattern_bytes(kLargeSize, 7);
    site.write("large.bin", large);
    site.write("small.txt", "small");
    NginxServer nginx(site.path());

    struct Case {
        const char* name;
        TcpSwitch::Fault fault;
        // The limit that ends the stalled transfer: the client's own idle
        // check, or libcurl's total time-out.
        std::optional<std::chrono::milliseconds> idle, total;
        TransportError::Kind kind;
    };
    const Case cases[] = {
        {"stall, idle time-out", TcpSwitch::Fault::stall, 300ms, std::nullopt, TransportError::Kind::timed_out},
        {"stall, total time-out", TcpSwitch::Fault::stall, std::nullopt, 500ms, TransportError::Kind::timed_out},
        {"cut", TcpSwitch::Fault::cut, std::nullopt, std::nullopt, TransportError::Kind::transfer_failed},
    };
    for (const Protocol protocol : {Protocol::http2, Protocol::http1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(to_string(protocol)) + ", " + c.name);
            TcpSwitch line(nginx.port(protocol));
            ClientOptions options;
            options.connect_timeout = scaled(30s);
            options.total_timeout = scaled(60s);
            options.extra_trust_anchors = NginxServer::ca_file();
            auto client = HttpClient::create(std::move(options));
            ASSERT_TRUE(client);
            const std::string base = "https://127.0.0.1:" + std::to_string(line.port());

            // A kept connection, so that the short limits measure the
            // transfer rather than a TLS handshake; the fault then strikes
            // it part of the way through the body.
            ASSERT_TRUE(client->send(fetch_of(base + "/small.txt")));
            line.strike_once(c.fault, kLargeSize / 4);
            Request stalled = fetch_of(base + "/large.bin", c.idle);
            if (c.total) stalled.total_timeout = c.total;
            const auto failed = client->send(stalled);
            ASSERT_FALSE(failed) << outcome_of(failed);
            EXPECT_EQ(failed.error().kind, c.kind) << outcome_of(failed);
            EXPECT_TRUE(line.struck());
            EXPECT_EQ(line.connections(), 1u);

            const auto answered = client->send(fetch_of(base + "/large.bin", scaled(5s)));
            ASSERT_TRUE(answered) << outcome_of(answered);
            EXPECT_EQ(answered->body.size(), large.size());
            EXPECT_TRUE(std::string_view(answered->body) == large);
            EXPECT_EQ(line.connections(), 2u);
            // The connection that answered is kept for the one after.
            ASSERT_TRUE(client->send(fetch_of(base + "/small.txt")));
            EXPECT_EQ(line.connections(), 2u);
            const auto logged = nginx.requests();
            ASSERT_FALSE(logged.empty());
            EXPECT_EQ(logged.back().protocol, protocol);
        }
    }
}

}  // namespace
}  // namespace marlin::net
