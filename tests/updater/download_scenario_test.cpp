// One file through the whole task against every way the channel and the
// storage host can answer: the code, the requests each host saw, and what
// the game folder and the progress hold afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/crypto/sha256.hpp"
#include "core/updater/staging_names.hpp"
#include "download_harness.hpp"
#include "support/temp_folder.hpp"

namespace marlin::updater {
namespace {

using test::FakeUpdateChannel;
using test::ObjectAnswer;
using testing::DownloadHarness;

// The table runs install this file with the old content first, so a run that succeeds has to
// replace it and a run that fails has to leave it alone.
constexpr std::string_view kTarget = "system/data.bin";
constexpr std::string_view kOldContent = "the installed file before the download";
// The Content-Range in the table is written against this size: 300'000 bytes end at index 299999,
// so changing one means changing the other.
constexpr std::size_t kScenarioObjectSize = 300'000;

// Gives 0 for a missing file as well as an empty one, so the failure branch can compare the
// progress total whether or not a partial file was left.
std::uint64_t file_size_or_zero(const test_support::GameFolder& game, std::string_view rel) {
    return game.exists(rel) ? game.read(rel).size() : 0;
}

struct Scenario {
    std::string name;
    // An empty function means no extra setup. The loop tests for that first, since calling an
    // empty std::function throws.
    std::function<void(DownloadHarness&, const PlanEntry&)> setup;
    // None: the file is installed.
    std::optional<std::string_view> code;
    // Rows that end in an error after being answered expect 3, which pins the number of attempts.
    // A row that recovers on its second answer expects 2.
    std::size_t channel_requests;
    // Rises only when a 307 from the channel is followed: 1 for a single good transfer, 3 when
    // each of three attempts goes through the redirect again.
    std::size_t storage_requests;
};

// Scripts a single answer for the object. Rows that give one failing answer and expect three
// requests depend on it being repeated for the later attempts, which is why the recovering row
// lists two answers.
void answer_channel(DownloadHarness& h, const PlanEntry& item, ObjectAnswer a) {
    h.channel.answer_channel(item.sha256, {std::move(a)});
}

// The error code alone would not tell a failure that was retried from one that gave up at once, so
// each row also fixes the request count at both hosts. The disk and the progress are then checked
// against each other.
TEST(DownloadScenarios, Table) {
    const std::string content = test_support::pattern_bytes(kScenarioObjectSize, 7);
    // An http address. The row using it expects three channel requests and none at the storage
    // host, so the redirect has to be refused on every attempt before anything is sent there.
    const std::string storage_plain = "http://objects.storage.test/bucket/client/files/";
    // Makes a setup step that leaves the first bytes of the object under its staging name, as an
    // interrupted download would. The step refers to content, so it must not outlive this test
    // body, while bytes is copied because it is a parameter that is gone when the step runs.
    auto partial = [&](std::size_t bytes) {
        return [&content, bytes](DownloadHarness& h, const PlanEntry& item) {
            h.game.file(partial_download_name(item), content.substr(0, bytes));
        };
    };
    // The answer is captured by value, since the argument is gone by the time the loop calls the
    // step.
    auto channel = [](ObjectAnswer a) {
        return [a](DownloadHarness& h, const PlanEntry& item) { answer_channel(h, item, a); };
    };
    // Keeps the default address, which the 307 row shows to be the storage host. The 301, 302, 303
    // and 308 rows use the same address and still expect no storage request, so the status alone
    // decides whether it is followed.
    auto redirect = [](int status) { return ObjectAnswer::redirect_to(status); };

    // The expected code follows the kind of failure. A wrong status, encoding or range and a body
    // that ends early give UPDATE_NETWORK; bytes that arrive but are too many or do not match the
    // digest give UPDATE_DOWNLOAD. Content-Encoding is compared with case, so "identity" passes
    // and "Identity" does not.
    const Scenario scenarios[] = {
        {"a plain answer", nullptr, std::nullopt, 1, 0},
        {"identity encoding", channel(ObjectAnswer::encoded("identity")), std::nullopt, 1, 0},
        {"307 to the storage host", channel(redirect(307)), std::nullopt, 1, 1},
        {"a partial file and a 200 to the range request",
         [&](DownloadHarness& h, const PlanEntry& item) {
             // A 200 carries the object from its first byte, so the 120'000 bytes on disk must be
             // dropped. Appending to them would give 420'000 bytes. The same answer is then used,
             // without a second request.
             partial(120'000)(h, item);
             answer_channel(h, item, ObjectAnswer::ignoring_range());
         },
         std::nullopt, 1, 0},
        {"the storage host answers 307 again",
         [](DownloadHarness& h, const PlanEntry& item) {
             // One hop is followed and no more: each of the three attempts asks the channel, goes
             // to the storage host and fails on its redirect, which makes 3 and 3.
             answer_channel(h, item, ObjectAnswer::redirect_to(307));
             h.channel.answer_storage(item.sha256, {ObjectAnswer::redirect_to(307)});
         },
         "UPDATE_NETWORK", 3, 3},
        {"307 to plain http",
         [&](DownloadHarness& h, const PlanEntry& item) {
             answer_channel(h, item, ObjectAnswer::redirect_to(307, storage_plain + item.sha256));
         },
         "SERVICE_UNAVAILABLE", 3, 0},
        {"307 without a location", channel(ObjectAnswer::with_status(307)), "UPDATE_NETWORK", 3, 0},
        {"301", channel(redirect(301)), "UPDATE_NETWORK", 3, 0},
        {"302", channel(redirect(302)), "UPDATE_NETWORK", 3, 0},
        {"303", channel(redirect(303)), "UPDATE_NETWORK", 3, 0},
        {"308", channel(redirect(308)), "UPDATE_NETWORK", 3, 0},
        {"401", channel(ObjectAnswer::with_status(401)), "UPDATE_NETWORK", 3, 0},
        {"500", channel(ObjectAnswer::with_status(500)), "UPDATE_NETWORK", 3, 0},
        {"gzip encoding", channel(ObjectAnswer::encoded("gzip")), "UPDATE_NETWORK", 3, 0},
        {"Identity in another case", channel(ObjectAnswer::encoded("Identity")), "UPDATE_NETWORK", 3, 0},
        {"a partial file and a wrong Content-Range",
         [&](DownloadHarness& h, const PlanEntry& item) {
             partial(120'000)(h, item);
             // Start and end are right for a resume at 120'000 of 300'000 bytes. Only the total is
             // "*" instead of 300000, and that alone must fail the attempt.
             answer_channel(h, item, ObjectAnswer::with_content_range("bytes 120000-299999/*"));
         },
         "UPDATE_NETWORK", 3, 0},
        {"a body cut short each time", channel(ObjectAnswer::truncated(1'000)), "UPDATE_NETWORK", 3, 0},
        {"a connection dropped mid-body each time", channel(ObjectAnswer::dropped_after(90'000)), "UPDATE_NETWORK", 3,
         0},
        {"more bytes than the object", channel(ObjectAnswer::over_sending(20'000)), "UPDATE_DOWNLOAD", 3, 0},
        {"a corrupt object", channel(ObjectAnswer::corrupted()), "UPDATE_DOWNLOAD", 3, 0},
        {"corrupt from the storage host",
         [](DownloadHarness& h, const PlanEntry& item) {
             // A bad body from the storage host sends the next attempt back to the channel for a
             // new redirect, so both hosts count 3.
             answer_channel(h, item, ObjectAnswer::redirect_to(307));
             h.channel.answer_storage(item.sha256, {ObjectAnswer::corrupted()});
         },
         "UPDATE_DOWNLOAD", 3, 3},
        {"no session",
         [](DownloadHarness& h, const PlanEntry&) { h.channel.session()->fail_with(ErrorRecord::session_expired()); },
         "SESSION_EXPIRED", 0, 0},
        {"one failure, then a good answer",
         [](DownloadHarness& h, const PlanEntry& item) {
             h.channel.answer_channel(item.sha256, {ObjectAnswer::with_status(500), ObjectAnswer::correct()});
         },
         std::nullopt, 2, 0},
    };

    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        DownloadHarness h;
        h.game.file(kTarget, kOldContent);
        const PlanEntry item = h.plain(std::string(kTarget), content);
        // Has to come after the entry exists, since the staging name and the scripted answers are
        // keyed by it, and before the run that meets them.
        if (s.setup) s.setup(h, item);

        const auto result = h.run(item);

        EXPECT_EQ(h.channel_count(item), s.channel_requests);
        EXPECT_EQ(h.storage_count(item), s.storage_requests);
        const std::string part = partial_download_name(item);
        if (!s.code) {
            // A fatal check, because the lines below read the value of the result. It leaves the
            // whole test, so the rows after a failing one are not run.
            ASSERT_TRUE(result) << result.error().code;
            EXPECT_EQ(h.game.read(kTarget), content);
            EXPECT_FALSE(h.game.exists(part));
            EXPECT_EQ(result->path, kTarget);
            EXPECT_EQ(result->cached.sha256, item.sha256);
            EXPECT_EQ(result->cached.stamp.size, kScenarioObjectSize);
            // The total must be one object however the bytes came. In the row with the ignored
            // range, 120'000 are credited, 120'000 taken back and 300'000 received, which gives
            // 300'000 and not 420'000.
            EXPECT_EQ(h.progress->downloaded(), static_cast<std::int64_t>(kScenarioObjectSize));
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(code_text(result.error().code), *s.code);
            // The installed file is untouched, and the job's total holds
            // exactly what the download file keeps for the next attempt.
            EXPECT_EQ(h.game.read(kTarget), kOldContent);
            // With no partial file left the total must be 0, so bytes that were thrown away have
            // to be taken back from it.
            EXPECT_EQ(h.progress->downloaded(), static_cast<std::int64_t>(file_size_or_zero(h.game, part)));
            if (h.game.exists(part)) {
                const std::string kept = h.game.read(part);
                EXPECT_LE(kept.size(), kScenarioObjectSize);
                // A later attempt resumes from the length of this file, so what is kept must be a
                // true prefix of the object, even after a corrupt or overlong body.
                EXPECT_EQ(kept, content.substr(0, kept.size()));
            }
        }
        for (const auto& step : h.progress->steps()) EXPECT_EQ(step.path, kTarget);
    }
}

TEST(DownloadScenarios, RestartTakesThePartialBytesBackBeforeCountingThemAgain) {
    DownloadHarness h;
    const std::string content = test_support::pattern_bytes(kScenarioObjectSize, 3);
    const PlanEntry item = h.plain("data/file.bin", content);
    h.game.file(partial_download_name(item), content.substr(0, 50'000));
    // The request asks for the rest, but the answer is a 200 with the whole body, which forces the
    // restart.
    h.channel.answer_channel(item.sha256, {ObjectAnswer::ignoring_range()});

    ASSERT_TRUE(h.run(item));

    const auto steps = h.progress->steps();
    // Credit, withdrawal and at least one piece of the body. Fatal, because the first two are
    // indexed below.
    ASSERT_GE(steps.size(), 3u);
    // The partial bytes are credited, taken back by the 200, then every
    // byte of the new body arrives from the network.
    EXPECT_EQ(steps[0].change, 50'000);
    // Neither the credit nor its withdrawal moves bytes over the network, so both steps change the
    // total and leave the network count at 0.
    EXPECT_EQ(steps[0].network, 0u);
    EXPECT_EQ(steps[1].change, -50'000);
    EXPECT_EQ(steps[1].network, 0u);
    EXPECT_EQ(h.progress->network(), kScenarioObjectSize);
    // The 50'000 bytes on disk are indexes 0 to 49999, so the first missing one is 50000. This
    // shows that the client did try to resume.
    EXPECT_EQ(h.channel.channel_requests(item.sha256).front().header("Range"), "bytes=50000-");
}

// A resumed download that is redirected shows both requests in one run. Range has to be repeated
// to the storage host, because that is where the bytes come from.
TEST(DownloadScenarios, RequestsCarryTheirOwnHeadersOnly) {
    DownloadHarness h;
    const std::string content = test_support::pattern_bytes(40'000, 5);
    const PlanEntry item = h.plain("data/file.bin", content);
    h.game.file(partial_download_name(item), content.substr(0, 1'234));
    h.channel.answer_channel(item.sha256, {ObjectAnswer::redirect_to(307)});

    ASSERT_TRUE(h.run(item));

    const auto channel = h.channel.channel_requests(item.sha256);
    ASSERT_EQ(channel.size(), 1u);
    EXPECT_EQ(channel[0].target, "/api/launcher/clients/halcyon-k740/updates/files/" + item.sha256);
    EXPECT_EQ(channel[0].header("Authorization"), "Bearer " + std::string(test::FakeSession::kToken));
    EXPECT_EQ(channel[0].header("Accept-Encoding"), "identity");
    EXPECT_EQ(channel[0].header("X-Marlin-Direct"), "1");
    EXPECT_EQ(channel[0].header("X-Marlin-Delivery"), "direct-v1");
    EXPECT_EQ(channel[0].header("Range"), "bytes=1234-");

    const auto storage = h.channel.storage_requests(item.sha256);
    ASSERT_EQ(storage.size(), 1u);
    EXPECT_EQ(storage[0].header("Host"), std::string(test::kStorageHostName));
    EXPECT_EQ(storage[0].header("Accept-Encoding"), "identity");
    EXPECT_EQ(storage[0].header("Range"), "bytes=1234-");
    // The bearer token is meant for the channel. Sending it along with the redirect would hand the
    // session to another host.
    EXPECT_FALSE(storage[0].header("Authorization"));
    for (const auto& [name, value] : storage[0].headers) {
        // "X-Marlin-" is 9 characters long. Comparing the prefix catches any header of that
        // family, not just the two checked on the channel request.
        EXPECT_NE(name.substr(0, 9), "X-Marlin-") << name;
    }
    // The 1'234 bytes on disk and the 38'766 from the storage host must join without a gap or an
    // overlap.
    EXPECT_EQ(h.game.read("data/file.bin"), content);
}

TEST(DownloadScenarios, AnEmptyFileIsFetchedWithoutRangeAndInstalled) {
    DownloadHarness h;
    const PlanEntry item = h.plain("system/empty.flag", "");
    // Ties the entry to the digest of no bytes, so the requests looked up by it are those for the
    // empty object.
    ASSERT_EQ(item.sha256, crypto::sha256_hex(std::string_view()));

    const auto result = h.run(item);

    ASSERT_TRUE(result) << result.error().code;
    const auto requests = h.channel.channel_requests(item.sha256);
    ASSERT_EQ(requests.size(), 1u);
    // An empty object has no byte to start a range at, so a range request for it could not be
    // satisfied.
    EXPECT_FALSE(requests[0].header("Range"));
    EXPECT_TRUE(h.game.exists("system/empty.flag"));
    EXPECT_EQ(h.game.read("system/empty.flag"), "");
    EXPECT_EQ(result->cached.stamp.size, 0u);
}

TEST(DownloadScenarios, StagingStaysInsideTheGameFolder) {
    DownloadHarness h;
    const PlanEntry item = h.plain("a/b/c.bin", "abc");

    ASSERT_TRUE(h.run(item));

    // Only the file, its folders and the (now empty) staging folder exist.
    EXPECT_EQ(h.game.read("a/b/c.bin"), "abc");
    EXPECT_TRUE(h.game.exists(kStagingFolderName));
    EXPECT_FALSE(h.game.exists(partial_download_name(item)));
}

// What stands at the file's place when it is moved there: a link anywhere
// on its path is refused before anything moves, and nothing outside the
// game folder is touched; the staged file stays for the next job.
TEST(DownloadScenarios, TheFilesPlaceIsCheckedWhenItIsMovedThere) {
    struct Case {
        const char* name;
        // The second argument is a real folder beyond the game folder, holding kept.bin. The link
        // cases point into it.
        std::function<void(DownloadHarness&, const std::string& outside)> setup;
        std::string_view code;
    };
    // Links, and a file where a folder is needed, are faults of the path and give UPDATE_PATH. A
    // folder standing at the file's own name gives UPDATE_WRITE.
    const Case cases[] = {
        {"a link in place of the file's folder",
         [](DownloadHarness& h, const std::string& outside) { h.game.link("system", outside); }, "UPDATE_PATH"},
        {"a link in place of the file",
         [](DownloadHarness& h, const std::string& outside) {
             // The parent is a real folder here, so the link at the last part of the path is what
             // has to be refused.
             h.game.folder("system");
             h.game.link(kTarget, outside + "/kept.bin");
         },
         "UPDATE_PATH"},
        {"a file in place of the file's folder",
         [](DownloadHarness& h, const std::string&) { h.game.file("system", "not a folder"); }, "UPDATE_PATH"},
        {"a folder in place of the file",
         [](DownloadHarness& h, const std::string&) { h.game.folder(std::string(kTarget) + "/inside"); },
         "UPDATE_WRITE"},
    };
    for (const auto& c : cases) {
        DownloadHarness h;
        const test_support::TempFolder elsewhere;
        const std::string outside = elsewhere.path().string();
        elsewhere.write("kept.bin", "kept");
        // No answer is scripted, so the download itself succeeds and the failure can only come
        // from putting the file in place.
        const PlanEntry item = h.plain(std::string(kTarget), "new bytes");
        c.setup(h, outside);

        const auto result = h.run(item);

        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(code_text(result.error().code), c.code) << c.name;
        EXPECT_EQ(test_support::read_all(outside + "/kept.bin"), "kept") << c.name;
        // Following the folder link would create data.bin here. Following the file link would
        // overwrite kept.bin, which the check above catches.
        EXPECT_FALSE(std::filesystem::exists(outside + "/data.bin")) << c.name;
        EXPECT_TRUE(h.game.exists(partial_download_name(item))) << c.name;
    }
}

}  // namespace
}  // namespace marlin::updater
