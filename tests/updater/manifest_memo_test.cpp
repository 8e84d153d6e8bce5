/*
 * Checks that manifest bytes which were verified once are recognised by their digest and answered
 * from the memo, with no new signature request and no new parsing. Each check goes through
 * check_fetched_manifest, which asks a fake source for the signature. The source logs the request
 * and moves a fake clock, so both the number of requests and the measured times are exact. The
 * memo, the log and the timings live as long as one test, so the order of the checks within a test
 * matters: later counts build on earlier ones.
 */
#include "core/updater/manifest_memo.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto/sha256.hpp"
#include "core/runtime/fake_clock.hpp"
#include "support/manifest_signing.hpp"

namespace marlin::updater {
namespace {

using namespace std::chrono_literals;
using test_support::manifest_file;
using test_support::sample_manifest;
using test_support::sign_manifest;
using test_support::TestSigningKey;

// Serves signatures by resource name and logs every request; each fetch
// takes 7 ms on the fake clock.
class FakeSource final : public UpdateSource {
public:
    explicit FakeSource(runtime::FakeMonotonicClock& clock) : clock_(clock) {}

    // The request is logged and the time spent before the outcome is chosen, so failed fetches
    // count too. A set failure wins over any stored body, and a name without a body gives
    // UPDATE_NETWORK.
    Result<std::string> fetch(std::string_view name, std::uint64_t limit) override {
        requests.push_back({std::string(name), limit});
        clock_.advance(7ms);
        if (failure) return std::unexpected(*failure);
        const auto it = bodies.find(std::string(name));
        if (it == bodies.end()) return models::fail(Code::UPDATE_NETWORK);
        return it->second;
    }

    // The resource name contains the digest of the manifest's bytes, so signatures of several
    // manifests can be served side by side without replacing each other.
    void serve(const test_support::SignedManifest& m) {
        bodies[signature_resource(crypto::sha256_hex(m.bytes))] = m.signature;
    }

    struct Request {
        std::string name;
        // Recorded so that a test can check the bound the caller asked for. The fake does not cut
        // or refuse longer bodies.
        std::uint64_t limit;
    };
    std::vector<Request> requests;
    std::map<std::string, std::string> bodies;
    // While this is set, each fetch returns it. It is not cleared after use.
    std::optional<ErrorRecord> failure;

private:
    runtime::FakeMonotonicClock& clock_;
};

struct MemoFixture : ::testing::Test {
    TestSigningKey key;
    // The clock must stand before the source, which keeps a reference to it: members are built in
    // this order and destroyed in reverse.
    runtime::FakeMonotonicClock clock;
    FakeSource source{clock};
    ManifestMemo memo;
    SharedTimings timings;

    Result<CheckedManifest> check(std::string_view bytes) {
        return check_fetched_manifest(bytes, memo, source, key.public_key(), timings, clock);
    }
};

TEST_F(MemoFixture, UnchangedBytesMakeNoSecondSignatureRequest) {
    const auto first = sign_manifest(key, sample_manifest());
    source.serve(first);
    const std::string digest = crypto::sha256_hex(first.bytes);

    const auto a = check(first.bytes);
    ASSERT_TRUE(a) << a.error().code;
    EXPECT_FALSE(a->from_memo);
    EXPECT_EQ(a->digest, digest);
    ASSERT_EQ(source.requests.size(), 1u);
    EXPECT_EQ(source.requests[0].name, "manifest.sig?sha256=" + digest);
    // An Ed25519 signature is 64 bytes long, so the caller allows no more than that.
    EXPECT_EQ(source.requests[0].limit, 64u);
    EXPECT_EQ(timings.snapshot().signatureMs, 7.0);

    // Clears the 7 ms of the first check. Otherwise the zeros expected below could not show that
    // the second check spent no time on a signature.
    timings.reset();
    const auto b = check(first.bytes);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->from_memo);
    EXPECT_EQ(b->digest, digest);
    EXPECT_EQ(b->manifest, a->manifest);  // the same shared manifest
    EXPECT_EQ(source.requests.size(), 1u);
    EXPECT_EQ(timings.snapshot().signatureMs, 0.0);
    EXPECT_EQ(timings.snapshot().parseMs, 0.0);

    // Other bytes, even the same manifest with one more space, are fetched
    // and checked again, and then take the memo's place.
    auto spaced = first;
    // White space after the document leaves its meaning unchanged but gives another digest. The
    // memo goes by bytes, so this text needs a signature of its own.
    spaced.bytes += " ";
    spaced.signature = key.sign(spaced.bytes);
    source.serve(spaced);
    const auto c = check(spaced.bytes);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->from_memo);
    EXPECT_EQ(source.requests.size(), 2u);
    EXPECT_TRUE(check(spaced.bytes)->from_memo);
    // The memo holds one manifest. The spaced bytes took the place of the first ones, so these are
    // unknown again and cost the third request.
    EXPECT_FALSE(check(first.bytes)->from_memo);
    EXPECT_EQ(source.requests.size(), 3u);
}

TEST_F(MemoFixture, FailuresLeaveTheMemoAsItWas) {
    const auto good = sign_manifest(key, sample_manifest());
    source.serve(good);
    ASSERT_TRUE(check(good.bytes));

    // A manifest whose signature does not verify.
    const auto other = sign_manifest(key, sample_manifest({manifest_file("x")}));
    // This signature is genuine and has the right length, but it was made over other bytes. The
    // fetch succeeds and the verification is what fails.
    source.bodies[signature_resource(crypto::sha256_hex(other.bytes))] = good.signature;
    const auto refused = check(other.bytes);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, Code::UPDATE_SIGNATURE);
    // Refused bytes are never memorised: asking again fetches again.
    EXPECT_FALSE(check(other.bytes));
    EXPECT_EQ(source.requests.size(), 3u);

    // A fetch failure comes back unchanged.
    source.failure = ErrorRecord::session_expired();
    const auto expired = check(other.bytes);
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error(), ErrorRecord::session_expired());

    // The verified manifest is still the memo's.
    const auto again = check(good.bytes);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->from_memo);
    // One request for the good manifest, two for the refused one and one for the failed fetch make
    // four. The last check adds none and succeeds although the source is still set to fail.
    EXPECT_EQ(source.requests.size(), 4u);
}

// A fresh memo starts the reading before the signature is fetched: what
// the reading finds still counts only once the signature is good, and a
// failing step leaves the memo empty.
TEST_F(MemoFixture, AFreshMemoGivesWhatTheVerificationGives) {
    const auto good = sign_manifest(key, sample_manifest());
    // Cut off after the colon, so it cannot be read as JSON. Under a wrong signature this must
    // come out as UPDATE_SIGNATURE, and only under its own signature as UPDATE_MANIFEST.
    const std::string not_json = "{\"version\":";
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::string> signature;  // none: the fetch fails
        Code code;
    } cases[] = {
        {"another manifest's signature", sign_manifest(key, sample_manifest({manifest_file("x")})).bytes,
         good.signature, Code::UPDATE_SIGNATURE},
        {"unreadable and unsigned", not_json, good.signature, Code::UPDATE_SIGNATURE},
        {"unreadable but signed", not_json, key.sign(not_json), Code::UPDATE_MANIFEST},
        {"a signature of 63 bytes", good.bytes, good.signature.substr(1), Code::UPDATE_SIGNATURE},
        {"the signature's fetch fails", good.bytes, std::nullopt, Code::UPDATE_NETWORK},
    };
    // Each row gets an empty memo and an empty source, so no row can be answered by what an
    // earlier one left. A row without a signature leaves the source with no body, which it reports
    // as UPDATE_NETWORK.
    for (const auto& c : cases) {
        ManifestMemo fresh;
        source.bodies.clear();
        if (c.signature) source.bodies[signature_resource(crypto::sha256_hex(c.bytes))] = *c.signature;
        const auto refused = check_fetched_manifest(c.bytes, fresh, source, key.public_key(), timings, clock);
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error().code, c.code) << c.name;
        EXPECT_TRUE(fresh.empty()) << c.name;
    }
    // The counterpart of the rows above: when both the signature and the reading are good, the
    // same path returns the manifest and fills the memo.
    ManifestMemo fresh;
    source.serve(good);
    const auto read = check_fetched_manifest(good.bytes, fresh, source, key.public_key(), timings, clock);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read->manifest, sample_manifest());
    EXPECT_FALSE(fresh.empty());
}

}  // namespace
}  // namespace marlin::updater
