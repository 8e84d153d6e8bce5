// Expansion of compressed objects: streams made at test time with libzstd,
// bounded by the size the manifest declares.
#include "core/updater/zstd_decode.hpp"
#include "core/updater/staging_names.hpp"

#include <gtest/gtest.h>

#include <zstd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "core/crypto/hex.hpp"
#include "core/crypto/sha256.hpp"
#include "core/runtime/fake_clock.hpp"
#include "download_harness.hpp"
#include "support/game_folder.hpp"
#include "support/time_factor.hpp"

namespace marlin::updater {
namespace {

using test_support::GameFolder;
using testing::DownloadHarness;
using testing::zstd_compress;

// kPart holds the compressed input and kRaw receives the expanded output.
const std::string kPart = staging_path("obj.part");
const std::string kRaw = staging_path("obj.raw");

// A test steers a running expansion through the shared watch, token and clock, which each gate is
// built from.
struct ZstdFixture : ::testing::Test {
    GameFolder game;
    runtime::Watch<bool> paused{false};
    runtime::CancelToken job;
    runtime::FakeMonotonicClock clock;

    PauseGate gate() { return PauseGate(paused.subscribe(), job, clock); }
    GameRoot root() { return *open_root(game.path()); }
    // Gives the SHA-256 of the expanded bytes in hex. The root is opened anew for each call, and
    // the temporary lives until the call has returned.
    Result<std::string> decode(std::uint64_t expected, PauseGate g) {
        return decode_zstd_object(*root(), kPart, kRaw, expected, std::move(g));
    }
    Result<std::string> decode(std::uint64_t expected) { return decode(expected, gate()); }
};

TEST_F(ZstdFixture, StreamsAndTheirDeclaredLengths) {
    // Not a multiple of the buffer size, so the last piece written is a partial one.
    const std::string big = test_support::pattern_bytes(3 * kDecodeBufferSize + 4'321, 9);
    const std::string small = "a small file";
    const std::string two = zstd_compress(big) + zstd_compress(small);
    const std::string one = zstd_compress(big);
    struct Case {
        std::string name;
        std::string object;
        std::uint64_t expected;
        std::optional<std::string> content;  // none: "UPDATE_DOWNLOAD"
    };
    // An object may hold several frames, and the declared length is that of all of them together.
    // An object without bytes is a valid empty file when 0 is declared, while the 12 bytes of the
    // small file are too many for 0. A cut frame and bytes after the last frame both fail, even
    // though the declared length is right.
    const Case cases[] = {
        {"one frame of several buffers", one, big.size(), big},
        {"two frames", two, big.size() + small.size(), big + small},
        {"an empty file", zstd_compress(""), 0, std::string()},
        {"one byte fewer declared", one, big.size() - 1, std::nullopt},
        {"one byte more declared", one, big.size() + 1, std::nullopt},
        {"nothing declared", zstd_compress(small), 0, std::nullopt},
        {"cut short", one.substr(0, one.size() - 7), big.size(), std::nullopt},
        {"cut after the first frame header", one.substr(0, 6), big.size(), std::nullopt},
        {"trailing bytes", one + "junk", big.size(), std::nullopt},
        {"not zstd at all", big, big.size(), std::nullopt},
        {"no bytes at all", "", 0, std::string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        game.file(kPart, c.object);
        // The old output has to be emptied first. In the rows that expand to nothing, any byte
        // left over would show.
        game.file(kRaw, "stale bytes of an earlier expansion that are longer than some outputs");

        const auto digest = decode(c.expected);

        if (c.content) {
            ASSERT_TRUE(digest) << digest.error().code;
            EXPECT_EQ(*digest, crypto::sha256_hex(*c.content));
            EXPECT_EQ(game.read(kRaw), *c.content);
        } else {
            ASSERT_FALSE(digest);
            EXPECT_EQ(digest.error().code, Code::UPDATE_DOWNLOAD);
            // Never a byte beyond the declared length.
            EXPECT_LE(game.read(kRaw).size(), c.expected);
        }
    }
}

TEST_F(ZstdFixture, FilesWithASecondNameOrALinkAreRefused) {
    const std::string content = "content";
    game.file(kPart, zstd_compress(content));

    // Now the object has two names for one file, and the expansion must not trust its content to
    // be its own.
    game.hard_link(kPart, "other-name");
    auto refused = decode(content.size());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, Code::UPDATE_PATH);
    // With one name again the object is acceptable, so the next refusals come from the output
    // file.
    std::filesystem::remove(game.at("other-name"));

    game.file(kRaw, "someone else's file");
    game.hard_link(kRaw, "keep.txt");
    refused = decode(content.size());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, Code::UPDATE_PATH);
    // The refusal has to come before the output is truncated, since keep.txt shares its bytes.
    EXPECT_EQ(game.read("keep.txt"), "someone else's file");  // not emptied
    std::filesystem::remove(game.at(std::string(kRaw)));

    GameFolder outside;
    // The link's target does not exist. Opening the output through the link would create it
    // outside the game folder.
    game.link(kRaw, outside.at("target"));
    refused = decode(content.size());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, Code::UPDATE_PATH);
    EXPECT_FALSE(outside.exists("target"));
}

TEST_F(ZstdFixture, AMissingObjectCannotBeRead) {
    // The staging folder exists, so the object itself is the only thing missing.
    game.folder(kStagingFolderName);
    const auto digest = decode(1);
    ASSERT_FALSE(digest);
    EXPECT_EQ(digest.error().code, Code::UPDATE_READ);
}

TEST_F(ZstdFixture, ACancelledJobEndsTheExpansionAndAPauseHoldsIt) {
    const std::string big = test_support::pattern_bytes(4 * kDecodeBufferSize, 4);
    game.file(kPart, zstd_compress(big));

    auto cancelling = gate();
    // The hook receives the number of the pass. A cancel at the second one leaves exactly two
    // buffers on disk, so the expansion stops before it writes a third.
    cancelling.on_pass = [&](std::uint64_t n) {
        if (n == 2) job.cancel();
    };
    const auto cancelled = decode(big.size(), std::move(cancelling));
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().code, Code::UPDATE_DOWNLOAD);
    EXPECT_EQ(game.read(kRaw).size(), 2 * kDecodeBufferSize);

    // The old token stays cancelled, so a new one must be in place before the next gate is made.
    job = runtime::CancelToken();
    auto pausing = gate();
    std::thread resume;
    pausing.on_pass = [&](std::uint64_t n) {
        // Only the first pass pauses. A second assignment to the thread while it is still joinable
        // would end the program.
        if (n != 1) return;
        paused.send(true);
        // The expansion is held inside its own gate, so another thread has to lift the pause. It
        // first waits until the clock has a waiter; from then on the output stays at one buffer.
        resume = std::thread([&] {
            clock.wait_for_waiters(1);
            EXPECT_EQ(game.read(kRaw).size(), kDecodeBufferSize);
            paused.send(false);
        });
    };
    const auto digest = decode(big.size(), std::move(pausing));
    // Joined before the ASSERT, which may return early: destroying a joinable thread ends the
    // program.
    resume.join();
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, crypto::sha256_hex(big));
}

// --- through the download task -----------------------------------------------

TEST(ZstdDownload, ACompressedObjectIsInstalledExpandedAndLeavesNoStagingFile) {
    DownloadHarness h;
    std::string content;
    for (int i = 0; i < 100; ++i) content += test_support::pattern_bytes(7'000, 6) + std::to_string(i);
    const PlanEntry item = h.compressed("system/MarlinData.pak", content);
    // The compressed size must be the smaller one, or the checks of size and progress below could
    // not tell the two apart.
    ASSERT_LT(item.object_size(), content.size());

    const auto result = h.run(item);

    ASSERT_TRUE(result) << result.error().code;
    EXPECT_EQ(h.game.read("system/MarlinData.pak"), content);
    // The result describes the installed file, so digest and size are those of the expanded bytes.
    EXPECT_EQ(result->cached.sha256, item.sha256);
    EXPECT_EQ(result->cached.stamp.size, content.size());
    EXPECT_FALSE(h.game.exists(partial_download_name(item)));
    EXPECT_FALSE(h.game.exists(expanded_file_name(item)));
    // Progress counts the object's bytes, not the expanded ones.
    EXPECT_EQ(h.progress->downloaded(), static_cast<std::int64_t>(item.object_size()));
    const auto sent = h.channel.channel_requests(item.object_digest());
    ASSERT_EQ(sent.size(), 1u);
    // The request names the digest of the compressed object, not that of the installed file.
    EXPECT_EQ(sent[0].path, "/api/launcher/clients/halcyon-k740/updates/files/" + item.zstd->sha256);
}

TEST(ZstdDownload, AnExpansionThatDoesNotMatchTheManifestLeavesNeitherStagingFile) {
    const std::string content = test_support::pattern_bytes(300'000, 8);
    struct Case {
        std::string name;
        // A function, because the entry has to be made with the harness of its own row.
        std::function<PlanEntry(DownloadHarness&)> item;
    };
    const Case cases[] = {
        {"expands to more than declared",
         [&](DownloadHarness& h) { return h.compressed("data/x.pak", content, content.size() - 1); }},
        {"expands to fewer than declared",
         [&](DownloadHarness& h) { return h.compressed("data/x.pak", content, content.size() + 1); }},
        {"expands to other bytes",
         [&](DownloadHarness& h) {
             PlanEntry item = h.compressed("data/x.pak", content);
             // The length is right here, so only the digest can reveal the difference.
             item.sha256 = crypto::sha256_hex(std::string_view("something else"));
             return item;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadHarness h;
        h.game.file("data/x.pak", "old");
        const PlanEntry item = c.item(h);

        const auto result = h.run(item);

        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, Code::UPDATE_DOWNLOAD);
        // A failed expansion leads to another download, and the error is returned after the third.
        EXPECT_EQ(h.channel_count(item), 3u);
        EXPECT_FALSE(h.game.exists(partial_download_name(item)));
        EXPECT_FALSE(h.game.exists(expanded_file_name(item)));
        EXPECT_EQ(h.game.read("data/x.pak"), "old");
        // The bytes counted for the failed tries are taken back.
        EXPECT_EQ(h.progress->downloaded(), 0);
    }
}

TEST(ZstdDownload, APartialCompressedObjectIsResumed) {
    DownloadHarness h;
    const std::string content = test_support::pattern_bytes(400'000, 12);
    const PlanEntry item = h.compressed("data/y.pak", content);
    const std::string object = zstd_compress(content);
    // The first 1,000 bytes are already there, so the request must start at offset 1000.
    h.game.file(partial_download_name(item), object.substr(0, 1'000));

    ASSERT_TRUE(h.run(item));

    const auto sent = h.channel.channel_requests(item.object_digest());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Range"), "bytes=1000-");
    EXPECT_EQ(h.game.read("data/y.pak"), content);
}

// A long run of zero bytes, compressed in pieces so that the test never
// holds the expanded file.
std::string compressed_zeros(std::size_t megabytes) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    std::string buffer(ZSTD_CStreamOutSize(), '\0');
    // One round more than the number of megabytes: the last has no input and only ends the frame.
    for (std::size_t i = 0; i <= megabytes; ++i) {
        const bool last = i == megabytes;
        ZSTD_inBuffer in{zeros.data(), last ? 0 : zeros.size(), 0};
        for (;;) {
            ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
            const std::size_t left = ZSTD_compressStream2(cctx, &o, &in, last ? ZSTD_e_end : ZSTD_e_continue);
            out.append(buffer.data(), o.pos);
            // In the last round the encoder is done when it has nothing left to flush; before
            // that, when it has taken in the whole block.
            if (last ? left == 0 : in.pos == in.size) break;
        }
    }
    ZSTD_freeCCtx(cctx);
    return out;
}

TEST(ZstdDownload, AnAbortDuringTheExpansionKeepsTheVerifiedObject) {
    DownloadHarness h;
    // Large enough for the expansion to be still running when the cancel arrives.
    constexpr std::size_t kMegabytes = 512;
    const std::string object = compressed_zeros(kMegabytes);
    crypto::Sha256 sha;
    const std::string mebibyte(1 << 20, '\0');
    for (std::size_t i = 0; i < kMegabytes; ++i) sha.update(mebibyte);
    PlanEntry item;
    item.path = "data/zeros.bin";
    item.size = kMegabytes << 20;
    item.sha256 = crypto::to_hex(sha.finish());
    item.zstd = models::Stored{object.size(), crypto::sha256_hex(object)};
    // The complete object is put in place beforehand, so that the run has only to expand it.
    h.game.file(partial_download_name(item), object);

    runtime::CancelToken cancel;
    auto running = std::async(std::launch::async, [&] { return h.run(item, cancel); });
    const auto until = std::chrono::steady_clock::now() + test_support::scaled(std::chrono::seconds(10));
    // The output file appearing shows that the expansion has begun. The deadline keeps the loop
    // from waiting for ever.
    while (!h.game.exists(expanded_file_name(item)) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    cancel.cancel();
    const auto result = running.get();

    ASSERT_FALSE(result);
    // The object stays in place for a later run, while the unfinished output is removed.
    EXPECT_EQ(h.game.read(partial_download_name(item)), object);
    EXPECT_FALSE(h.game.exists(expanded_file_name(item)));
    EXPECT_FALSE(h.game.exists(item.path));
    // An abort keeps the object's bytes in the count, unlike the mismatches above, which bring it
    // back to 0.
    EXPECT_EQ(h.progress->downloaded(), static_cast<std::int64_t>(object.size()));
}

}  // namespace
}  // namespace marlin::updater
