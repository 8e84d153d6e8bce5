/*
 * Checks what an updater is built from and what it holds before a job runs. Each key text goes
 * through parse_verifying_key and through Updater::create, and both must take or refuse it alike.
 * The later tests read the new object's fields, switch it to the system layout, and drive the job
 * permit and the pause gate by hand. Status callbacks are counted after the fake executor has run
 * its queue.
 */
#include "core/updater/updater.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/crypto/hex.hpp"
#include "core/runtime/fake_clock.hpp"
#include "core/updater/verifying_key.hpp"
#include "support/fake_executor.hpp"
#include "support/manifest_signing.hpp"

namespace marlin::updater {
namespace {

using test_support::TestSigningKey;

// Refuses each request with SESSION_EXPIRED. The tests use only its identity and its use count.
class NoSession final : public AuthorisedSource {
public:
    Result<net::Request> authorised_get(std::string_view, const runtime::CancelToken&) override {
        return models::fail(Code::SESSION_EXPIRED);
    }
};

// The lambda takes unsigned char because std::toupper is undefined for the negative values a plain
// char may hold.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

TEST(VerifyingKeyText, Table) {
    const TestSigningKey signer;
    const std::string hex = crypto::to_hex(signer.public_key());
    // The identity point and a point of order 8: valid encodings, weak keys.
    const std::string identity = "0100000000000000000000000000000000000000000000000000000000000000";
    const std::string order_eight = "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a";
    // y = 2 is not on the curve.
    const std::string not_a_point = "0200000000000000000000000000000000000000000000000000000000000000";
    // A key is 32 bytes, so 64 digits. The rows with 62 and 66 digits form whole bytes but too few
    // or too many, and 63 leaves half a byte. The rows with "g" and "+" replace the first digit,
    // so the length stays 64 and only the character check can refuse them. White space is dropped
    // at the ends, not inside.
    const struct {
        std::string name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"64 digits and a line feed", hex + "\n", true},
        {"64 digits", hex, true},
        {"upper case", upper(hex) + "\n", true},
        {"surrounding spaces", "  " + hex + " \r\n", true},
        {"Unicode white space", "\u3000" + hex + "\u00a0", true},
        {"63 digits", hex.substr(0, 63), false},
        {"66 digits", hex + "00", false},
        {"62 digits", hex.substr(0, 62), false},
        {"a non-hex character", "g" + hex.substr(1), false},
        {"a space inside", hex.substr(0, 32) + " " + hex.substr(32), false},
        {"a sign", "+" + hex.substr(1), false},
        {"empty", "", false},
        {"not a curve point", not_a_point, false},
        {"the identity", identity, false},
        {"a point of order eight", order_eight, false},
    };
    for (const auto& c : cases) {
        const auto key = parse_verifying_key(c.text);
        EXPECT_EQ(key.has_value(), c.accepted) << c.name;
        if (key) {
            EXPECT_EQ(*key, signer.public_key()) << c.name;
        } else {
            EXPECT_EQ(key.error(), ErrorRecord::from_code("UPDATE_SIGNATURE")) << c.name;
        }
        test_support::FakeExecutor executor;
        // The same text must fail here with the same code, so that no row yields an updater whose
        // key the parser turned down.
        const auto updater = Updater::create(c.text, "/cfg/updates", executor, [](models::UpdateStatus) {});
        EXPECT_EQ(updater.has_value(), c.accepted) << c.name;
        if (!updater) {
            EXPECT_EQ(updater.error().code, Code::UPDATE_SIGNATURE) << c.name;
        }
    }
    // This step only turns text into bytes: two bytes pass although a key needs 32, and letter
    // case and outer white space do not matter. Three digits fail because the last byte would be
    // incomplete.
    EXPECT_EQ(decode_public_key(" 0aFf\n"), (std::vector<std::uint8_t>{0x0a, 0xff}));
    EXPECT_FALSE(decode_public_key("abc"));
}

TEST(UpdaterSetUp, InitialFieldsAndSystemLayout) {
    const TestSigningKey signer;
    runtime::FakeMonotonicClock clock;
    int emitted = 0;
    test_support::FakeExecutor executor;
    auto made =
        Updater::create(signer.key_text(), "/cfg/updates", executor, [&](models::UpdateStatus) { ++emitted; }, clock);
    ASSERT_TRUE(made);
    std::shared_ptr<Updater> u = *made;

    EXPECT_EQ(u->cache_dir, std::filesystem::path("/cfg/updates"));
    EXPECT_EQ(u->system_dir, "system_en");
    // Copied into vectors of views so that the comparison covers order as well as names.
    EXPECT_EQ(std::vector<std::string_view>(u->required_files.begin(), u->required_files.end()),
              (std::vector<std::string_view>{"system_en/l2.exe", "system_en/L2.bin", "system_en/Core.dll",
                                             "system_en/Engine.dll", "system_en/NWindow.dll", "system_en/L2.ini",
                                             "system_en/DSETUP.dll", "system_en/MarlinDsetupOriginal.dll"}));
    EXPECT_EQ(u->session, nullptr);
    EXPECT_EQ(u->verifying_key, signer.public_key());
    EXPECT_FALSE(u->status.is_paused());
    EXPECT_EQ(u->status.timings_snapshot(), models::UpdateTimings{});
    EXPECT_FALSE(u->low_spec_textures.load());
    EXPECT_EQ(
        [&] {
            // The diagnostics are cleared first, so the comparison with a default status covers
            // the other fields whatever the snapshot put there.
            auto record = u->status.status_snapshot();
            record.diagnostics.reset();
            return record;
        }(),
        models::UpdateStatus{});
    EXPECT_EQ(u->manifest_memo.find(""), nullptr);
    EXPECT_FALSE(u->is_busy());
    u->status.mark_changed();
    executor.run_all();
    // One call in total, counted from creation on.
    EXPECT_EQ(emitted, 1);

    auto first = std::make_shared<NoSession>();
    auto second = std::make_shared<NoSession>();
    // Kept to show that the layout change works on the same object and hands it back.
    Updater* before = u.get();
    u = Updater::with_system_layout(u, first);
    u = Updater::with_system_layout(u, second);
    EXPECT_EQ(u.get(), before);
    EXPECT_EQ(u->session, second);
    EXPECT_EQ(first.use_count(), 1);  // the earlier session was let go
    EXPECT_EQ(u->system_dir, "system");
    // The eleven names replace the eight of the first layout; they are not added to them.
    EXPECT_EQ(std::vector<std::string_view>(u->required_files.begin(), u->required_files.end()),
              (std::vector<std::string_view>{"system/l2.exe", "system/L2.bin", "system/Core.dll", "system/Engine.dll",
                                             "system/NWindow.dll", "system/l2.ini", "system/DSETUP.dll",
                                             "system/DSETUP_original.dll", "system/DSETUP_client.dll",
                                             "system/MarlinData.pak", "system/interlude-native-dat.flag"}));
    EXPECT_EQ(u->cache_dir, std::filesystem::path("/cfg/updates"));
    EXPECT_EQ(u->verifying_key, signer.public_key());
}

TEST(UpdaterSetUp, BusyWhileAJobHoldsThePermitAndTheProbeTakesNothing) {
    const TestSigningKey signer;
    test_support::FakeExecutor executor;
    auto u = *Updater::create(signer.key_text(), "/cfg/updates", executor, [](models::UpdateStatus) {});
    // Asked twice because a probe that kept the permit would make the second answer true.
    EXPECT_FALSE(u->is_busy());
    EXPECT_FALSE(u->is_busy());
    auto job = u->job_permit.try_acquire();
    ASSERT_TRUE(job);
    EXPECT_TRUE(u->is_busy());
    EXPECT_TRUE(u->is_busy());
    // The probes above must not have given the job's permit back either.
    EXPECT_FALSE(u->job_permit.try_acquire());  // still the job's
    job->release();
    EXPECT_FALSE(u->is_busy());
    EXPECT_TRUE(u->job_permit.try_acquire());
}

TEST(UpdaterSetUp, PauseGateFollowsThePauseFlag) {
    const TestSigningKey signer;
    runtime::FakeMonotonicClock clock;
    test_support::FakeExecutor executor;
    auto u = *Updater::create(signer.key_text(), "/cfg/updates", executor, [](models::UpdateStatus) {}, clock);
    runtime::CancelToken job;
    auto gate = u->pause_gate(job);
    EXPECT_TRUE(gate.pass());
    EXPECT_EQ(&gate.clock(), &clock);
    auto held = u->job_permit.try_acquire();
    u->status.set_paused(u->job_permit, true);
    // The cancel has to come before pass(): a paused gate holds its caller, and no other thread
    // here would lift the pause.
    job.cancel();
    EXPECT_FALSE(gate.pass());
}

}  // namespace
}  // namespace marlin::updater
