// Resuming from the download file an earlier attempt or job left behind.
#include <gtest/gtest.h>

#include <string>

#include "download_harness.hpp"

namespace marlin::updater {
namespace {

using test::ObjectAnswer;
using testing::DownloadHarness;

// Exercises what a download does with bytes already on disk. The tests place a partial file under
// the name the download looks for, run the task or a single attempt, then compare three records:
// the requests the channel received, the files left in the game folder, and the progress or timing
// counters. Together these show whether the bytes were continued, thrown away or refused. The
// object size matters to the arithmetic throughout, because ranges, credited bytes and hashed
// bytes are all checked against it.
constexpr std::size_t kResumedObjectSize = 250'000;

// Members are initialised in the order they are declared, and each one builds on those before it:
// item needs h and content, part needs item. Moving part above item would read an unbuilt entry.
// gtest makes a new fixture for each test, so no partial file carries over.
struct ResumeFixture : ::testing::Test {
    DownloadHarness h;
    const std::string content = test_support::pattern_bytes(kResumedObjectSize, 11);
    const PlanEntry item = h.plain("system/L2.bin", content);
    const std::string part = partial_download_name(item);

    void partial(std::string_view bytes) { h.game.file(part, bytes); }
    std::vector<test::RecordedRequest> requests() const { return h.channel.channel_requests(item.sha256); }
};

// A download written from its start is hashed as it arrives, a resumed one
// is read back: either way every wrong byte, in the partial file or in the
// body, is caught, and each verification counts as one hashed object.
TEST_F(ResumeFixture, EveryDownloadIsVerifiedWhetherHashedOnArrivalOrReadBack) {
    // One flipped bit leaves the length right, so the prefix looks resumable and only the hash of
    // the finished object can expose it.
    std::string bad_prefix = content.substr(0, 65'537);
    bad_prefix[1000] = static_cast<char>(bad_prefix[1000] ^ 0x01);
    // When the answers run out, the last one keeps being served, so a single corrupted() spoils
    // all three attempts. In the bad prefix case the first request resumes and fails verification,
    // and the second fetches the whole object: two requests, two verifications.
    const struct {
        const char* name;
        std::string partial;  // none when empty
        std::vector<ObjectAnswer> answers;
        std::string code;  // "ok" or the task's error
        std::size_t requests;
        std::uint64_t verifications;
    } cases[] = {
        {"fresh", "", {ObjectAnswer::correct()}, "ok", 1, 1},
        {"resumed", content.substr(0, 65'537), {ObjectAnswer::correct()}, "ok", 1, 1},
        {"restarted by a 200", content.substr(0, 65'537), {ObjectAnswer::ignoring_range()}, "ok", 1, 1},
        {"resumed over a wrong byte, then fetched again", bad_prefix, {ObjectAnswer::correct()}, "ok", 2, 2},
        {"a wrong byte in the body, then a good body",
         "",
         {ObjectAnswer::corrupted(), ObjectAnswer::correct()},
         "ok",
         2,
         2},
        {"a wrong byte in every body", "", {ObjectAnswer::corrupted()}, "UPDATE_DOWNLOAD", 3, 3},
    };
    for (const auto& c : cases) {
        DownloadHarness fresh;
        const PlanEntry entry = fresh.plain("system/L2.bin", content);
        // The name in part comes from the fixture's item, and it fits here because entry is built
        // from the same path and content.
        if (!c.partial.empty()) fresh.game.file(part, c.partial);
        fresh.channel.answer_channel(entry.sha256, c.answers);

        const auto result = fresh.run(entry);

        EXPECT_EQ(result ? std::string("ok") : std::string(code_text(result.error().code)), c.code) << c.name;
        EXPECT_EQ(fresh.channel.channel_requests(entry.sha256).size(), c.requests) << c.name;
        const auto t = fresh.updater->status.timings_snapshot();
        EXPECT_EQ(t.hashedFiles, c.verifications) << c.name;
        // Each verification covers the whole object, even after a resume: the resumed case counts
        // 250,000 bytes, not just the 184,463 that arrived.
        EXPECT_EQ(t.hashBytes, c.verifications * kResumedObjectSize) << c.name;
        // Gone on both outcomes: a good download has moved into place, and one that failed its
        // hash is deleted so that no later attempt resumes from wrong bytes.
        EXPECT_FALSE(fresh.game.exists(part)) << c.name;
        if (c.code == "ok") {
            EXPECT_EQ(fresh.game.read("system/L2.bin"), content) << c.name;
        } else {
            EXPECT_FALSE(fresh.game.exists("system/L2.bin")) << c.name;
        }
    }
}

TEST_F(ResumeFixture, APartialFileIsContinuedWithAnExactRange) {
    partial(content.substr(0, 65'537));

    ASSERT_TRUE(h.run(item));

    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    // With 65,537 bytes on disk the offsets 0 to 65,536 are filled, so the next wanted offset
    // equals the file's size. Comparing the whole list also catches a second Range header.
    EXPECT_EQ(sent[0].header_values("Range"), std::vector<std::string>{"bytes=65537-"});
    EXPECT_EQ(h.game.read("system/L2.bin"), content);
    // The partial bytes are credited once, without network bytes; the rest
    // arrives from the network.
    const auto steps = h.progress->steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps[0].change, 65'537);
    EXPECT_EQ(steps[0].network, 0u);
    EXPECT_EQ(h.progress->network(), kResumedObjectSize - 65'537);
    EXPECT_EQ(h.progress->downloaded(), static_cast<std::int64_t>(kResumedObjectSize));
}

TEST_F(ResumeFixture, EachDroppedAttemptResumesWhereTheLastOneStopped) {
    // Three attempts bring 3 × 70,000 = 210,000 bytes, short of 250,000, so the task runs out of
    // tries before the object is complete. A drop after 90,000 would let the third attempt finish.
    h.channel.answer_channel(item.sha256, {ObjectAnswer::dropped_after(70'000)});

    const auto result = h.run(item);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, Code::UPDATE_NETWORK);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_FALSE(sent[0].header("Range"));
    EXPECT_EQ(sent[1].header("Range"), "bytes=70000-");
    EXPECT_EQ(sent[2].header("Range"), "bytes=140000-");
    // A network failure keeps what arrived, unlike a failed hash, and the progress total agrees
    // with the bytes on disk.
    EXPECT_EQ(h.game.read(part), content.substr(0, 210'000));
    EXPECT_EQ(h.progress->downloaded(), 210'000);
}

TEST_F(ResumeFixture, AContentRangeThatDiffersInAnyByteKeepsThePartialFile) {
    const std::string head = content.substr(0, 1'000);
    // A head of 1,000 bytes calls for exactly "bytes 1000-249999/250000". Each entry departs from
    // it in one spot: the end, the total, the spacing, the start, the case of the unit, the
    // separator or a leading zero.
    const std::string refused[] = {
        "bytes 1000-249998/250000", "bytes 1000-249999/*",       "bytes  1000-249999/250000",
        "bytes 999-249999/250000",  "bytes 1000-249999/250001",  "Bytes 1000-249999/250000",
        "bytes=1000-249999/250000", "bytes 1000-249999/0250000",
    };
    for (const auto& range : refused) {
        SCOPED_TRACE(range);
        partial(head);
        h.channel.answer_channel(item.sha256, {ObjectAnswer::with_content_range(range)});

        const auto attempt = h.attempt(item);

        ASSERT_FALSE(attempt);
        EXPECT_EQ(attempt.error().code, Code::UPDATE_NETWORK);
        // The header has to be judged before any of the body is written, or the refused answer
        // would already have lengthened the file.
        EXPECT_EQ(h.game.read(part), head);
    }
    EXPECT_EQ(requests().size(), std::size(refused));
    // The exact value succeeds with the same partial file, which shows that the header alone
    // caused the refusals.
    h.channel.answer_channel(item.sha256, {ObjectAnswer::with_content_range("bytes 1000-249999/250000")});
    EXPECT_TRUE(h.attempt(item));
}

TEST_F(ResumeFixture, AFileLongerThanTheObjectStartsAgainWithoutRange) {
    // The first 250,000 bytes are right, yet the file is not trimmed and reused: the object is
    // fetched whole, and the old bytes leave no trace in the progress total.
    partial(content + "more");

    ASSERT_TRUE(h.run(item));

    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].header("Range"));
    EXPECT_EQ(h.game.read("system/L2.bin"), content);
    EXPECT_EQ(h.progress->downloaded(), static_cast<std::int64_t>(kResumedObjectSize));
}

TEST_F(ResumeFixture, ACompleteFileSendsNoRequest) {
    partial(content);

    ASSERT_TRUE(h.run(item));

    EXPECT_EQ(requests().size(), 0u);
    // Not even an authorised request is asked of the session, so a finished download can be
    // installed without reaching the channel.
    EXPECT_EQ(h.channel.session()->calls(), 0u);
    EXPECT_EQ(h.game.read("system/L2.bin"), content);
    EXPECT_EQ(h.progress->network(), 0u);
}

TEST_F(ResumeFixture, ACompleteFileWithWrongBytesIsDeletedAndFetchedAgainFromZero) {
    std::string wrong = content;
    wrong[123] = static_cast<char>(wrong[123] ^ 1);
    partial(wrong);

    // A single attempt makes the state between tries visible; run would go straight on to the
    // second fetch.
    const auto first = h.attempt(item);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().code, Code::UPDATE_DOWNLOAD);
    EXPECT_FALSE(h.game.exists(part));
    EXPECT_EQ(requests().size(), 0u);
    // Any credit given for the bytes on disk must be taken back once they are deleted, or the
    // second fetch would count them twice.
    EXPECT_EQ(h.progress->downloaded(), 0);

    ASSERT_TRUE(h.run(item));
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].header("Range"));
    EXPECT_EQ(h.game.read("system/L2.bin"), content);
}

TEST_F(ResumeFixture, APartialFileWithASecondNameIsNeverWritten) {
    const std::string head = content.substr(0, 5'000);
    partial(head);
    // Both names share one file, so appending to the partial download would also change
    // elsewhere/copy.bin.
    h.game.hard_link(part, "elsewhere/copy.bin");

    const auto result = h.run(item);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, Code::UPDATE_PATH);
    EXPECT_EQ(requests().size(), 1u);  // not retried
    EXPECT_EQ(h.game.read(part), head);
    EXPECT_EQ(h.game.read("elsewhere/copy.bin"), head);
    EXPECT_FALSE(h.game.exists("system/L2.bin"));
}

// Nothing is left to append here, so the refusal cannot come from opening the file for writing.
// The partial file stays, in contrast to one whose bytes are wrong.
TEST_F(ResumeFixture, ACompleteFileWithASecondNameIsRefusedByItsHash) {
    partial(content);
    h.game.hard_link(part, "copy.bin");

    const auto result = h.run(item);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, Code::UPDATE_PATH);
    EXPECT_FALSE(h.game.exists("system/L2.bin"));
    EXPECT_TRUE(h.game.exists(part));
}

TEST_F(ResumeFixture, ALinkInPlaceOfTheStagingFolderIsRefused) {
    test_support::GameFolder outside;
    // The link leads to a real folder outside the game, so following it would work and put the
    // download there. The refusal comes before any request is sent.
    h.game.link(kStagingFolderName, outside.path());

    const auto result = h.run(item);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, Code::UPDATE_PATH);
    EXPECT_EQ(requests().size(), 0u);
}

}  // namespace
}  // namespace marlin::updater
