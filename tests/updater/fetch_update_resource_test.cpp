// The manifest and signature requests of the update channel.
#include "core/updater/fetch_update_resource.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "core/crypto/sha256.hpp"
#include "support/fake_update_channel.hpp"
#include "support/time_factor.hpp"

namespace marlin::updater {
namespace {

using namespace std::chrono_literals;
using test::FakeUpdateChannel;
using test::Reply;
using test_support::scaled;

// Members are built in the order written, so the channel must stay ahead of the client and the
// session that are taken from it.
struct FetchFixture : ::testing::Test {
    FakeUpdateChannel channel;
    api::ApiClient api = channel.client();
    std::shared_ptr<test::FakeSession> session = channel.session();

    // Leaves the cancel token and the time limit at their defaults. The tests about those two make
    // the call in their own way.
    Result<std::string> fetch(std::string_view name, std::uint64_t limit) {
        return fetch_update_resource(api, *session, name, limit);
    }
    // Tests call this several times on one channel and rely on the newest reply taking over from
    // the one before.
    void serve_manifest(Reply reply) { channel.api().on("GET", FakeUpdateChannel::manifest_path(), std::move(reply)); }
};

TEST_F(FetchFixture, ManifestAndSignatureComeBackExactlyWithTheirHeaders) {
    // The leading space and the trailing newline would be lost by anything that trimmed or rewrote
    // the JSON, and the digest below is taken over the exact bytes.
    const std::string manifest = " {\"version\":\"1\"}\n";
    const std::string signature(64, '\x01');
    channel.publish(manifest, signature);
    const std::string digest = crypto::sha256_hex(manifest);

    EXPECT_EQ(fetch(kManifestResource, kManifestLimit), manifest);
    // The signature is asked for by the digest of the manifest, so the request names the exact
    // bytes it has to belong to.
    EXPECT_EQ(fetch(signature_resource(digest), kSignatureLimit), signature);

    const auto sent = channel.api().requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].target, "/api/launcher/clients/halcyon-k740/updates/manifest.json");
    EXPECT_EQ(sent[1].target, "/api/launcher/clients/halcyon-k740/updates/manifest.sig?sha256=" + digest);
    for (const auto& r : sent) {
        EXPECT_EQ(r.header("Authorization"), "Bearer " + std::string(test::FakeSession::kToken));
        EXPECT_EQ(r.header("Accept-Encoding"), "identity");
        EXPECT_EQ(r.header("Cache-Control"), "no-cache");
        EXPECT_EQ(r.header("User-Agent"), std::string(api::kUserAgent));
    }
    // The session is given the path without the leading "/api/launcher/" but with its query.
    EXPECT_EQ(session->paths(),
              (std::vector<std::string>{"clients/halcyon-k740/updates/manifest.json",
                                        "clients/halcyon-k740/updates/manifest.sig?sha256=" + digest}));
}

TEST_F(FetchFixture, BodiesUpToTheLimitPassAndOneByteMoreIsRefused) {
    struct Case {
        std::string name;
        std::size_t body;
        std::uint64_t limit;
        bool accepted;
    };
    // The limit is inclusive: 64 bytes pass a limit of 64 and 65 do not. A short or empty body is
    // returned as it is, so checking that a signature is complete is left to the caller.
    const Case cases[] = {
        {"a signature of 64 bytes", 64, kSignatureLimit, true},
        {"a signature of 63 bytes", 63, kSignatureLimit, true},
        {"a signature of 65 bytes", 65, kSignatureLimit, false},
        {"a manifest of exactly 16 MiB", kManifestLimit, kManifestLimit, true},
        {"a manifest one byte longer", kManifestLimit + 1, kManifestLimit, false},
        {"an empty body", 0, kSignatureLimit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body(c.body, 'm');
        // The signature cases use the manifest path too, since only the limit passed to the fetch
        // matters here.
        serve_manifest(Reply::text(200, body, "application/json"));
        const auto got = fetch(kManifestResource, c.limit);
        if (c.accepted) {
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, body);
        } else {
            ASSERT_FALSE(got);
            // The transfer itself worked, so a body that is too long counts as bad content and not
            // as UPDATE_NETWORK, even under the signature limit.
            EXPECT_EQ(got.error().code, Code::UPDATE_MANIFEST);
        }
    }
}

TEST_F(FetchFixture, AnyStatusOutside2xxIsANetworkFailure) {
    for (const int status : {401, 403, 404, 500, 503, 301, 302, 307, 304}) {
        SCOPED_TRACE(status);
        // A body over the limit changes nothing: the status decides first.
        serve_manifest(status >= 300 && status < 400 ? Reply::redirect(status, "https://elsewhere.test/m.json")
                                                     : Reply::json(status, std::string(200, ' ') + "{\"code\":\"X\"}"));
        // The JSON replies hold more than 200 bytes against a limit of 64, so checking the size
        // first would give UPDATE_MANIFEST here.
        const auto got = fetch(kManifestResource, 64);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, Code::UPDATE_NETWORK);
    }
    // 204 is inside 2xx and carries no body, so it is a success with an empty string and not a
    // failure.
    serve_manifest(Reply::text(204, ""));
    EXPECT_EQ(fetch(kManifestResource, 64), std::string());
}

TEST_F(FetchFixture, TheSessionsErrorsComeBackUnchangedWithoutARequest) {
    for (const ErrorRecord error :
         {ErrorRecord::session_expired(), ErrorRecord::offline_error(models::OfflineCause::connect_failed)}) {
        // Two different errors are tried, because a fetch that replaced them by one fixed code
        // could still pass with a single one.
        session->fail_with(error);
        const auto got = fetch(kManifestResource, kManifestLimit);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), error);
    }
    // Counted after both rounds: the session has to be asked before anything is sent.
    EXPECT_EQ(channel.api().request_count(), 0u);
}

TEST_F(FetchFixture, ABrokenTransferIsANetworkFailure) {
    // The connection drops after 5'000 of 10'000 bytes. The part received must not be returned as
    // a manifest.
    serve_manifest(test::FakeLauncherApi::drop_after(Reply::text(200, std::string(10'000, 'x')), 5'000));
    auto got = fetch(kManifestResource, kManifestLimit);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, Code::UPDATE_NETWORK);

    Reply shorter = Reply::text(200, "abc");
    // Ten bytes are announced, three are sent and the connection closes. Without comparing the
    // two, "abc" would pass for a whole body.
    shorter.content_length = 10;
    shorter.close = true;
    serve_manifest(shorter);
    got = fetch(kManifestResource, kManifestLimit);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, Code::UPDATE_NETWORK);
}

TEST_F(FetchFixture, TheWholeExchangeIsTimed) {
    auto gate = std::make_shared<test::Gate>();
    // The headers and 10 of the 1'000 bytes arrive before the server stalls, so a limit that
    // covered only connecting or waiting for the headers would not end this fetch.
    serve_manifest(test::FakeLauncherApi::stall_in_body(Reply::text(200, std::string(1'000, 'x')), 10, gate));

    const auto got =
        fetch_update_resource(api, *session, kManifestResource, kManifestLimit, runtime::CancelToken::none(), 300ms);

    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, Code::UPDATE_NETWORK);
    gate->open();
}

TEST_F(FetchFixture, TheJobsTokenAbortsARequestInFlight) {
    auto gate = std::make_shared<test::Gate>();
    serve_manifest(test::FakeLauncherApi::stall(Reply::text(200, "{}"), gate));
    runtime::CancelToken cancel;
    AuthorisedUpdateSource source(api, session, cancel);
    auto running = std::async(std::launch::async, [&] { return source.fetch(kManifestResource, kManifestLimit); });
    // Waits until the server has seen the request. Cancelling earlier would test a fetch that
    // never started.
    ASSERT_TRUE(channel.api().wait_for_requests(1));

    const auto began = std::chrono::steady_clock::now();
    cancel.cancel();
    const auto got = running.get();
    // The gate is still shut, so the reply cannot have ended the fetch, and the bound rules out
    // that it sat waiting for a longer time limit.
    EXPECT_LT(std::chrono::steady_clock::now() - began, scaled(2s));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, Code::UPDATE_NETWORK);
    gate->open();
}

// A null session is accepted by the constructor and reported as SESSION_EXPIRED by the fetch, so a
// source can be built before anyone has signed in.
TEST(AuthorisedUpdateSource, WithoutASessionNothingIsSent) {
    FakeUpdateChannel channel;
    AuthorisedUpdateSource source(channel.client(), nullptr);
    const auto got = source.fetch(kManifestResource, kManifestLimit);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, Code::SESSION_EXPIRED);
    EXPECT_EQ(channel.api().request_count(), 0u);
}

}  // namespace
}  // namespace marlin::updater
