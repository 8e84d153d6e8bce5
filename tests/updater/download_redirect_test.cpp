// Which targets of a 307 answer a download follows, and what the follow-up
// request carries.
#include <gtest/gtest.h>

#include <string>

#include "core/updater/download_request.hpp"
#include "download_harness.hpp"
#include "support/fake_launcher_api.hpp"

namespace marlin::updater {
namespace {

using test::ObjectAnswer;
using testing::DownloadHarness;

// Checks the gate between a 307 answer and the request that follows it, from two sides. The table
// tests hand targets straight to storage_request through check, with no server involved, and look
// at the request or error that comes back. The later tests drive a whole attempt through the
// harness: the fake channel answers with a redirect, and the recorded requests show whether the
// target was contacted. The object's digest links both halves, since a target is followed only
// when its path ends in the digest of the wanted object.
const std::string kDigest(64, 'a');
// The leading dot makes the suffix match whole labels: eu1.storage.l2marlin.example ends with it,
// while storage.l2marlin.example and evilstorage.l2marlin.example do not.
constexpr std::string_view kSuffix = ".storage.l2marlin.example";

// Throws instead of asserting because it returns a value, and a fatal gtest assertion works only
// in a function returning void. The exception ends the calling test before it can use a missing
// client.
api::ApiClient client_for(std::string_view base, api::PlainHttp plain_http) {
    auto c = api::ApiClient::create(base, plain_http);
    if (!c) throw std::runtime_error("client");
    return std::move(*c);
}

struct TargetCase {
    std::string name;
    std::string target;
    bool accepted;
};

// A failed ASSERT leaves only this call, so the caller's loop still goes through the remaining
// cases; the trace tells which case failed.
void check(const api::ApiClient& api, const TargetCase& c) {
    SCOPED_TRACE(c.name + ": " + c.target);
    const auto request = storage_request(api, c.target, kDigest, kSuffix);
    ASSERT_EQ(request.has_value(), c.accepted);
    if (!request) {
        EXPECT_EQ(request.error().code, Code::SERVICE_UNAVAILABLE);
        return;
    }
    EXPECT_EQ(request->method, net::Method::get);
    EXPECT_EQ(request->headers.get("Accept-Encoding"), "identity");
    // Together with the line above this pins the full header set: any further header on the
    // request makes the count wrong.
    EXPECT_EQ(request->headers.size(), 1u);  // no bearer, no channel headers
    EXPECT_EQ(request->total_timeout, kFileRequestTimeout);
}

TEST(StorageTargets, FromAnHttpsBase) {
    const auto api = client_for("https://launcher.l2marlin.example/api/launcher", api::PlainHttp::refused);
    const std::string files = "/files/" + kDigest;
    // The refused rows vary scheme, host, port, user information, fragment or path around the
    // accepted form. Host case and a written-out :443 do not change where an https URL points, so
    // they pass. The digest must be the last path segment, directly after /files/; a query may
    // follow it, but a digest found only in the query does not count.
    const TargetCase cases[] = {
        {"a storage host", "https://eu1.storage.l2marlin.example/b" + files, true},
        {"a deeper storage host", "https://a.b.storage.l2marlin.example" + files, true},
        {"upper-case host", "https://EU1.Storage.L2Marlin.Example/b" + files, true},
        {"the default port written out", "https://eu1.storage.l2marlin.example:443/b" + files, true},
        {"a query", "https://eu1.storage.l2marlin.example/b" + files + "?X-Sig=abc&e=1", true},
        {"relative", "/b" + files, false},
        {"scheme-relative", "//eu1.storage.l2marlin.example/b" + files, false},
        {"plain http", "http://eu1.storage.l2marlin.example/b" + files, false},
        {"the suffix's own domain", "https://storage.l2marlin.example/b" + files, false},
        {"a name that only ends alike", "https://evilstorage.l2marlin.example/b" + files, false},
        {"the suffix inside another name", "https://eu1.storage.l2marlin.example.evil.test/b" + files, false},
        {"another host", "https://cdn.evil.test/b" + files, false},
        {"the API host itself", "https://launcher.l2marlin.example/api/launcher" + files, false},
        {"an IP address", "https://203.0.113.9/b" + files, false},
        {"user information", "https://user@eu1.storage.l2marlin.example/b" + files, false},
        {"a password", "https://u:p@eu1.storage.l2marlin.example/b" + files, false},
        {"a fragment", "https://eu1.storage.l2marlin.example/b" + files + "#x", false},
        {"an empty fragment", "https://eu1.storage.l2marlin.example/b" + files + "#", false},
        {"another port", "https://eu1.storage.l2marlin.example:8443/b" + files, false},
        {"another digest", "https://eu1.storage.l2marlin.example/files/" + std::string(64, 'b'), false},
        {"the digest without /files/", "https://eu1.storage.l2marlin.example/" + kDigest, false},
        {"more after the digest", "https://eu1.storage.l2marlin.example" + files + "/x", false},
        {"the digest as a query", "https://eu1.storage.l2marlin.example/files/?" + kDigest, false},
        {"not a URL", "https://", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) check(api, c);

    // The escape has to survive as written: turning %2F into a slash would give a different query
    // string, and a signature computed over the original would no longer match.
    const auto kept =
        storage_request(api, "https://eu1.storage.l2marlin.example/b" + files + "?X-Sig=a%2Fb", kDigest, kSuffix);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->url, "https://eu1.storage.l2marlin.example/b" + files + "?X-Sig=a%2Fb");
}

TEST(StorageTargets, FromAPlainLoopbackBase) {
    const auto api = client_for("http://127.0.0.1:8080/api/launcher", api::PlainHttp::development_hosts);
    const std::string files = "/files/" + kDigest;
    // From a plain base two kinds of target pass: storage hosts over https, and the base's own
    // origin. Same origin means equal scheme, host and port, so https, localhost and 8081 each
    // fail on one of them. The path rule still holds there: /elsewhere/ followed directly by the
    // digest lacks /files/ and is refused.
    const TargetCase cases[] = {
        {"the same origin", "http://127.0.0.1:8080/elsewhere" + files, true},
        {"a storage host", "https://eu1.storage.l2marlin.example" + files, true},
        {"another port", "http://127.0.0.1:8081/elsewhere" + files, false},
        {"another loopback name", "http://localhost:8080/elsewhere" + files, false},
        {"https on the same host", "https://127.0.0.1:8080/elsewhere" + files, false},
        {"the same origin with user information", "http://u@127.0.0.1:8080" + files, false},
        {"the same origin with a wrong path", "http://127.0.0.1:8080/elsewhere/" + kDigest, false},
    };
    for (const auto& c : cases) check(api, c);
}

TEST(StorageTargets, RefusedTargetsAreNeverRequested) {
    DownloadHarness h;
    const PlanEntry item = h.plain("data/x.bin", "some bytes");
    const std::string files = "/files/" + item.sha256;
    const std::string refused[] = {
        "/bucket/client" + files,
        "http://objects.storage.test/bucket/client" + files,
        "https://objects.storage.test:8443/bucket/client" + files,
        "https://u@objects.storage.test/bucket/client" + files,
        "https://objects.storage.test/bucket/client" + files + "#f",
        "https://objects.storage.test/bucket/client/files/" + std::string(64, '0'),
        "https://storage.test/bucket/client" + files,
        "https://objects.other.test/bucket/client" + files,
        "https://objects.storage.test/bucket/client" + files + "\x7f",
    };
    for (const auto& target : refused) {
        SCOPED_TRACE(target);
        h.channel.answer_channel(item.sha256, {ObjectAnswer::redirect_to(307, target)});
        // One attempt is a single try, so each refused target costs one channel request and the
        // total after the loop equals the length of the list.
        const auto attempt = h.attempt(item);
        ASSERT_FALSE(attempt);
        // DEL is not allowed in an HTTP header value, so the last target is expected to fail with
        // the network code, while the other eight fail as refused targets.
        EXPECT_EQ(attempt.error().code, target.back() == '\x7f' ? Code::UPDATE_NETWORK : Code::SERVICE_UNAVAILABLE);
    }
    EXPECT_EQ(h.storage_count(item), 0u);
    EXPECT_EQ(h.channel_count(item), std::size(refused));
}

TEST(StorageTargets, AQueryIsPassedOnUnchanged) {
    DownloadHarness h;
    const PlanEntry item = h.plain("data/x.bin", "some bytes");
    const std::string target = test::FakeUpdateChannel::storage_url(item.sha256) + "?sig=a%2Fb&exp=99";
    h.channel.answer_channel(item.sha256, {ObjectAnswer::redirect_to(307, target)});

    ASSERT_TRUE(h.attempt(item));

    const auto storage = h.channel.storage_requests(item.sha256);
    ASSERT_EQ(storage.size(), 1u);
    // Compared in raw form, as the storage side received it, so decoding the escape or reordering
    // the parameters on the way would show here.
    EXPECT_EQ(storage[0].query, "sig=a%2Fb&exp=99");
    EXPECT_EQ(h.game.read("data/x.bin"), "some bytes");
}

TEST(StorageTargets, APlainLoopbackChannelMayRedirectToItsOwnOrigin) {
    test::FakeUpdateChannel::Options plain;
    // Without TLS the channel's own origin is plain http, the case in which a target on the base's
    // origin is accepted.
    plain.tls = false;
    DownloadHarness h(plain);
    const PlanEntry item = h.plain("data/x.bin", "mirrored bytes");
    h.channel.answer_channel(item.sha256, {ObjectAnswer::redirect_to(307, h.channel.mirror_url(item.sha256))});

    ASSERT_TRUE(h.attempt(item));

    const auto mirror = h.channel.mirror_requests(item.sha256);
    ASSERT_EQ(mirror.size(), 1u);
    // Sharing the channel's origin does not earn the follow-up request the channel's headers; it
    // goes out as bare as one to a storage host.
    EXPECT_FALSE(mirror[0].header("Authorization"));
    EXPECT_FALSE(mirror[0].header("X-Marlin-Direct"));
    EXPECT_EQ(h.game.read("data/x.bin"), "mirrored bytes");
}

// Counterpart of the plain loopback test: the target is again the channel's own mirror URL, but
// over https only storage hosts qualify, so the mirror must see no request.
TEST(StorageTargets, AnHttpsChannelMayNotRedirectToItsOwnOrigin) {
    DownloadHarness h;
    const PlanEntry item = h.plain("data/x.bin", "mirrored bytes");
    h.channel.answer_channel(item.sha256, {ObjectAnswer::redirect_to(307, h.channel.mirror_url(item.sha256))});

    const auto attempt = h.attempt(item);

    ASSERT_FALSE(attempt);
    EXPECT_EQ(attempt.error().code, Code::SERVICE_UNAVAILABLE);
    EXPECT_EQ(h.channel.mirror_requests(item.sha256).size(), 0u);
}

}  // namespace
}  // namespace marlin::updater
