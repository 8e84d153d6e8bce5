/*
 * Checks the JSON record that keeps a digest and a stamp for files of one game folder.
 * write_cache_record stores it; read_cache_file, parse_cache_record and accept_cache_record bring
 * it back in steps, the last one comparing it with the folder's key and creation time.
 * load_planned_record does the same in one call and reduces the record to what a job plan needs.
 * The tests hold its answer against the one from the separate steps. Most cases start from
 * sample_record() and change one thing, so a refusal can be traced to that change.
 */
#include "core/updater/verification_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/crypto/sha256.hpp"
#include "core/json/json.hpp"
#include "support/game_folder.hpp"
#include "support/temp_folder.hpp"

namespace marlin::updater {
namespace {

using models::Cached;
using models::CacheRecord;
using models::Stamp;
using test_support::read_all;
using test_support::TempFolder;

// The key is also the name of the cache file, and sample_record() stores it, so a record built
// from the sample belongs to this folder until a test changes it.
const std::string kKey = installation_key("/games/marlin");
const std::string kDigest = crypto::sha256_hex("manifest");

// Stamp takes size, modified and created in that order. The two paths are set in the reverse of
// the order in which they are written out, which the byte-exact test relies on.
CacheRecord sample_record() {
    CacheRecord r;
    r.installation = kKey;
    r.root_created = 1'700'000'000'000'000'000;
    r.manifest = kDigest;
    r.files["system/l2.exe"] =
        Cached{crypto::sha256_hex("exe"), Stamp{10, 1'700'000'000'000'000'100, 1'600'000'000'000'000'000}};
    r.files["a/b.txt"] = Cached{crypto::sha256_hex("b"), Stamp{0, 200, 300}};
    return r;
}

// A plan of these files, each in the form the record gives it.
JobPlan plan_of(const models::CachedFiles& files) {
    auto manifest = std::make_shared<models::Manifest>();
    for (const auto& [path, cached] : files) {
        // The last two fields stay empty, so there is no low-spec form and the planned digest of
        // each path is the one in the record.
        manifest->files.push_back({path, cached.stamp.size, cached.sha256, {}, {}});
    }
    return JobPlan(std::move(manifest), false);
}

// The key and the root time are those of the sample, so a record that differs in either comes back
// as none.
std::optional<PlannedRecord> seen_through(const JobPlan& plan, const std::filesystem::path& file) {
    return load_planned_record(true, file, plan.files(), kKey, sample_record().root_created);
}

// The accepted record as the file's whole text gives it.
std::optional<CacheRecord> read_whole(const std::filesystem::path& file) {
    // Each step takes an optional and hands on none, so a missing or oversized file needs no check
    // of its own here.
    return accept_cache_record(parse_cache_record(read_cache_file(file)), kKey, sample_record().root_created);
}

// `seen` holds, for each planned file, what the record read whole holds for
// its path, and notes the paths the plan lacks.
void expect_seen_as_whole(const std::optional<PlannedRecord>& seen, const std::optional<CacheRecord>& whole,
                          const JobPlan& plan) {
    // A failed ASSERT leaves only this function, which therefore has to return void. The calling
    // test goes on with its next row.
    ASSERT_EQ(seen.has_value(), whole.has_value());
    if (!seen) return;
    EXPECT_EQ(seen->manifest, whole->manifest);
    ASSERT_EQ(seen->files.size(), plan.size());
    // Counts the planned files that the map holds. Plan paths are distinct, so a count below the
    // map's size means that the record has paths the plan lacks. With the two sample entries both
    // planned, 2 < 2 is false; adding old/gone.bin makes it 2 < 3.
    std::size_t claimed = 0;
    bool every_planned_digest = true;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const auto found = whole->files.find(plan[i].path());
        const RecordedFile& f = seen->files[i];
        SCOPED_TRACE(std::string(plan[i].path()));
        const bool planned_digest = found != whole->files.end() && found->second.sha256 == plan[i].sha256();
        // Updated before the early continue below, because a planned file that the record does not
        // list must also make matches_plan() false.
        every_planned_digest = every_planned_digest && planned_digest;
        ASSERT_EQ(f.listed, found != whole->files.end());
        // Without a map entry there is no stamp to compare, and the iterator must not be
        // dereferenced.
        if (!f.listed) continue;
        ++claimed;
        EXPECT_EQ(f.stamp, found->second.stamp);
        EXPECT_EQ(f.planned_digest, planned_digest);
    }
    EXPECT_EQ(seen->unplanned, claimed < whole->files.size());
    EXPECT_EQ(seen->matches_plan(), every_planned_digest);
}

TEST(VerificationCache, KeyAndFileName) {
    // The path text is hashed as it stands, with letter case kept, so two spellings of a path give
    // two keys and two cache files.
    EXPECT_EQ(installation_key("/games/marlin"), crypto::sha256_hex("/games/marlin"));
    EXPECT_EQ(installation_key("/games/marlin").size(), 64u);
    EXPECT_NE(installation_key("/games/marlin"), installation_key("/games/Marlin"));
    EXPECT_EQ(cache_file_path("/cfg/updates-k740", kKey), std::filesystem::path("/cfg/updates-k740/" + kKey + ".json"));
}

TEST(VerificationCache, AcceptanceTable) {
    const std::optional<std::uint64_t> now = 1'700'000'000'000'000'000;
    // Each row changes a fresh sample in one respect. The root times must agree: both present and
    // equal, or both absent. A time on one side only is refused, and so is a difference of 100.
    // The manifest digest must be 64 hex digits but need not be a particular one, since a record
    // of an older manifest is still accepted.
    const struct {
        std::string name;
        std::function<void(CacheRecord&)> change;
        std::optional<std::uint64_t> current_root_created;
        bool accepted;
    } cases[] = {
        {"the sample", [](CacheRecord&) {}, now, true},
        {"format 2", [](CacheRecord& r) { r.format = 2; }, now, false},
        {"format 0", [](CacheRecord& r) { r.format = 0; }, now, false},
        {"another installation", [](CacheRecord& r) { r.installation = installation_key("/games/other"); }, now, false},
        {"installation in upper case",
         [](CacheRecord& r) {
             // The installation is compared as text, so the same digits in capitals do not match.
             // The manifest digest below is only checked for its form and may use either case.
             for (char& c : r.installation) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         now, false},
        {"another root time", [](CacheRecord& r) { *r.root_created += 100; }, now, false},
        {"time recorded, none now", [](CacheRecord&) {}, std::nullopt, false},
        {"none recorded, time now", [](CacheRecord& r) { r.root_created.reset(); }, now, false},
        {"none on both sides", [](CacheRecord& r) { r.root_created.reset(); }, std::nullopt, true},
        {"manifest digest of 63", [](CacheRecord& r) { r.manifest.pop_back(); }, now, false},
        {"manifest digest of 65", [](CacheRecord& r) { r.manifest += "0"; }, now, false},
        {"manifest digest not hex", [](CacheRecord& r) { r.manifest[5] = 'g'; }, now, false},
        {"manifest digest in upper case",
         [](CacheRecord& r) {
             for (char& c : r.manifest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         now, true},
        {"another valid manifest digest", [](CacheRecord& r) { r.manifest = crypto::sha256_hex("older"); }, now, true},
        {"files are not looked at", [](CacheRecord& r) { r.files["../x"] = Cached{"not a digest", Stamp{}}; }, now,
         true},
    };
    for (const auto& c : cases) {
        CacheRecord r = sample_record();
        c.change(r);
        const auto accepted = accept_cache_record(r, kKey, c.current_root_created);
        EXPECT_EQ(accepted.has_value(), c.accepted) << c.name;
        if (accepted) {
            // An accepted record comes back unchanged: capitals in the digest stay, and so does
            // the entry with the bad path.
            EXPECT_EQ(*accepted, r) << c.name;
        }
    }
    EXPECT_FALSE(accept_cache_record(std::nullopt, kKey, now));
}

TEST(VerificationCache, WrittenByteExactAndReadBack) {
    TempFolder temp;
    // The cache folder does not exist yet.
    const auto file = cache_file_path(temp / "config/updates-k740", kKey);
    // Two folder levels are missing, config and updates-k740, and the write has to create both.
    ASSERT_TRUE(write_cache_record(file, sample_record()));

    // Key order, the lack of spaces and the order of the paths are all fixed: a/b.txt comes first
    // although the sample sets it last. This is the plain form that the loading tests below start
    // from, so a change of layout reaches them too.
    const std::string expected =
        "{\"format\":1,\"installation\":\"" + kKey + "\",\"root_created\":1700000000000000000,\"manifest\":\"" +
        kDigest + "\",\"files\":{\"a/b.txt\":{\"stamp\":{\"size\":0,\"modified\":200,\"created\":300},\"sha256\":\"" +
        crypto::sha256_hex("b") +
        "\"},\"system/l2.exe\":{\"stamp\":{\"size\":10,\"modified\":1700000000000000100,\"created\":"
        "1600000000000000000},\"sha256\":\"" +
        crypto::sha256_hex("exe") + "\"}}}";
    EXPECT_EQ(read_all(file), expected);

    ASSERT_TRUE(cache_file_wanted(file));
    const auto back =
        accept_cache_record(parse_cache_record(read_cache_file(file)), kKey, sample_record().root_created);
    ASSERT_TRUE(back);
    // The comparison covers the whole record, so 64-bit times must survive the JSON text without
    // rounding.
    EXPECT_EQ(*back, sample_record());

    // Absent root time is written as null; the new record replaces the old.
    CacheRecord none = sample_record();
    none.root_created.reset();
    none.files.clear();
    ASSERT_TRUE(write_cache_record(file, none));
    EXPECT_EQ(read_all(file), "{\"format\":1,\"installation\":\"" + kKey + "\",\"root_created\":null,\"manifest\":\"" +
                                  kDigest + "\",\"files\":{}}");
    // After two writes the folder must list the target alone, so no temporary file is left beside
    // it.
    EXPECT_EQ(std::vector<std::string>{file.filename().string()}, [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(file.parent_path())) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }());
}

TEST(VerificationCache, FailedWriteLeavesNothingBehind) {
    TempFolder temp;
    // A folder stands at the target's name: the rename fails.
    const auto file = cache_file_path(temp.path(), kKey);
    // The inner folder lets the last check show that what stood at the target was not cleared
    // away.
    std::filesystem::create_directories(file / "inside");
    const auto written = write_cache_record(file, sample_record());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), ErrorRecord::from_code("UPDATE_WRITE"));
    // Only the folder made above is left, so the temporary file was removed after the failed
    // rename.
    EXPECT_EQ(temp.names(), std::vector<std::string>{file.filename().string()});
    EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
}

TEST(VerificationCache, ConcurrentWritesUseTheirOwnTemporaryNames) {
    TempFolder temp;
    const auto file = cache_file_path(temp.path(), kKey);
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i) {
        writers.emplace_back([&, i] {
            CacheRecord r = sample_record();
            // Each thread writes its own number, 0 to 7, so the texts differ between writers that
            // replace the same file.
            r.root_created = static_cast<std::uint64_t>(i);
            // Eight threads with 20 writes each make 160 replacements of one target, enough for
            // writes to overlap.
            for (int n = 0; n < 20; ++n) {
                if (!write_cache_record(file, r)) ++failures;
            }
        });
    }
    // All writers must be done before the counter and the folder are read.
    for (auto& w : writers) w.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(temp.names(), std::vector<std::string>{file.filename().string()});
    // Any of the writers may come last. What counts is that the file is one whole record and not a
    // mixture of two.
    EXPECT_TRUE(parse_cache_record(read_cache_file(file)));
}

TEST(VerificationCache, ReadingStopsBelow64MiB) {
    TempFolder temp;
    const auto file = temp / "big.json";
    const std::string record = json::to_bytes(sample_record());
    // A valid record padded with white space to the size under test
    // (resize_file leaves the tail as a hole of zero bytes, so write it).
    const auto make = [&](std::uint64_t size) {
        // The stream closes when the lambda returns, so the file has its full size before it is
        // read.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << record;
        const std::string spaces(1 << 20, ' ');
        // Unsigned, so the size asked for must not be smaller than the record; otherwise the
        // subtraction would wrap round to a huge count.
        std::uint64_t left = size - record.size();
        while (left > 0) {
            // Full blocks of 1 MiB, then one shorter block for the rest, so the file ends at
            // exactly the size asked for.
            const auto n = std::min<std::uint64_t>(left, spaces.size());
            out.write(spaces.data(), static_cast<std::streamsize>(n));
            left -= n;
        }
    };
    const JobPlan plan = plan_of(sample_record().files);
    // One byte below the limit is the largest size that is read.
    make(kCacheFileLimit - 1);
    EXPECT_TRUE(cache_file_wanted(file));
    const auto read = read_cache_file(file);
    ASSERT_TRUE(read);
    // The padding is part of the text that comes back. White space after the record does not stop
    // either way of loading.
    EXPECT_EQ(read->size(), kCacheFileLimit - 1);
    const auto seen = seen_through(plan, file);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->matches_plan());
    EXPECT_FALSE(seen->unplanned);
    // At exactly the limit the file is refused, so the bound itself is excluded.
    make(kCacheFileLimit);
    EXPECT_FALSE(cache_file_wanted(file));
    // Also when the job asked for a read before the file grew.
    EXPECT_FALSE(read_cache_file(file));
    EXPECT_FALSE(seen_through(plan, file));

    EXPECT_FALSE(cache_file_wanted(temp / "missing.json"));
    EXPECT_FALSE(read_cache_file(temp / "missing.json"));
    EXPECT_FALSE(seen_through(plan, temp / "missing.json"));
    // Well-formed JSON is not enough: a record that lacks its other keys does not parse.
    EXPECT_FALSE(parse_cache_record(std::string("{\"format\":1}")));
    EXPECT_FALSE(parse_cache_record(std::nullopt));
}

// Read piece by piece or whole, a cache file gives the same record or none:
// the plain form as written, and every other form through the whole text.
TEST(VerificationCache, LoadingInPiecesGivesWhatTheWholeFileGives) {
    TempFolder temp;
    const auto file = temp / "record.json";
    CacheRecord many = sample_record();
    // Longer than one piece.
    for (int n = 0; n < 2'000; ++n) {
        // An entry takes well over 100 bytes, so the whole text exceeds 200,000.
        many.files["data/folder " + std::to_string(n) + "/file.bin"] = Cached{crypto::sha256_hex("x"), Stamp{1, 2, 3}};
    }
    const std::string written = json::to_bytes(many);
    // Built from the same map as the text, so plan and record list their files in the same order.
    // The next test covers a plan in another order.
    const JobPlan plan = plan_of(many.files);
    // The last field tells whether a record comes out at all, not whether it matches the plan: the
    // array form lists no files and still counts. Cutting off the closing brace serves two rows,
    // one that adds a key before closing again and one that leaves the text incomplete.
    const struct {
        const char* name;
        std::string content;
        bool record;
    } cases[] = {
        {"as written", written, true},
        {"an escape in a path", json::to_bytes([] {
             // JSON has to write the quote in this path as an escape, which the plain form of the
             // other paths does not need.
             CacheRecord r = sample_record();
             r.files["a/quote\"d.txt"] = Cached{crypto::sha256_hex("q"), Stamp{1, 2, 3}};
             return r;
         }()),
         true},
        {"the array form", "[1,\"" + kKey + "\",1700000000000000000,\"" + kDigest + "\",{}]", true},
        {"an unknown key", written.substr(0, written.size() - 1) + ",\"later\":1}", false},
        {"cut short", written.substr(0, written.size() - 1), false},
        {"more after the record", written + " {}", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        {
            // The inner block closes the stream, so the whole text is on disk before the load.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << c.content;
        }
        SCOPED_TRACE(c.name);
        const auto seen = seen_through(plan, file);
        expect_seen_as_whole(seen, read_whole(file), plan);
        // Checked on its own as well, since both ways of reading could agree on a wrong answer.
        EXPECT_EQ(seen.has_value(), c.record);
    }
}

// A record seen through a plan holds, for each planned file, what the
// record's map holds for its path, and notes the paths the plan lacks:
// checked against the map that the whole text of the same file gives.
TEST(VerificationCache, RecordSeenThroughAPlanHoldsWhatItsMapHolds) {
    TempFolder temp;
    const auto file = temp / "record.json";
    auto manifest = std::make_shared<models::Manifest>();
    // Not in path order; the last file is planned in its low-spec form.
    manifest->files = {
        {"system/l2.exe", 10, crypto::sha256_hex("exe"), {}, {}},
        {"a/b.txt", 0, crypto::sha256_hex("b"), {}, {}},
        {"c/new.bin", 4, crypto::sha256_hex("new"), {}, {}},
        {"maps/m.dat", 9, crypto::sha256_hex("full"), {}, models::Variant{3, crypto::sha256_hex("low"), {}}},
    };
    // With true, maps/m.dat is planned with size 3 and the digest of "low". The other three have
    // no such form and keep their own digest.
    const JobPlan plan(manifest, true);
    const Stamp s{3, 400, 500};
    // Applies one change to a fresh sample and gives the text as the writer would form it.
    const auto with = [](std::function<void(CacheRecord&)> change) {
        CacheRecord r = sample_record();
        change(r);
        return json::to_bytes(r);
    };
    const std::string written = json::to_bytes(sample_record());
    // Everything up to and including the files key: find gives the position of its opening quote,
    // and the key with both quotes and the colon is 8 characters long. A row adds its own files
    // object and closes with two braces, one for the files and one for the record.
    const std::string head = written.substr(0, written.find("\"files\":") + 8);
    // Carries the digest of "b", so it is the planned digest for a/b.txt but not for
    // system/l2.exe.
    const std::string one =
        R"({"stamp":{"size":1,"modified":2,"created":3},"sha256":")" + crypto::sha256_hex("b") + "\"}";
    // Accepted means that a record comes out, even if a digest differs from the plan. In the row
    // with the repeated path three entries name only two files, so counting entries instead of
    // paths would disagree with the map. The escaped slash decodes to a plain one, so that entry
    // still stands for a/b.txt.
    const struct {
        const char* name;
        std::string content;
        bool accepted;
    } cases[] = {
        {"as written", written, true},
        {"the low-spec form's digest",
         with([&](CacheRecord& r) { r.files["maps/m.dat"] = {crypto::sha256_hex("low"), s}; }), true},
        {"the full form's digest",
         with([&](CacheRecord& r) { r.files["maps/m.dat"] = {crypto::sha256_hex("full"), s}; }), true},
        {"a file the plan lacks", with([&](CacheRecord& r) { r.files["old/gone.bin"] = {crypto::sha256_hex("b"), s}; }),
         true},
        {"another letter case", with([&](CacheRecord& r) {
             r.files["A/B.txt"] = r.files["a/b.txt"];
             r.files.erase("a/b.txt");
         }),
         true},
        {"another digest", with([&](CacheRecord& r) { r.files["a/b.txt"].sha256 = crypto::sha256_hex("other"); }),
         true},
        {"every planned file", with([&](CacheRecord& r) {
             r.files["c/new.bin"] = {crypto::sha256_hex("new"), s};
             r.files["maps/m.dat"] = {crypto::sha256_hex("low"), s};
         }),
         true},
        {"in the plan's order, a path repeated",
         head + R"({"system/l2.exe":)" + one + R"(,"a/b.txt":)" + one + R"(,"system/l2.exe":)" + one + "}}", true},
        {"an escape in a path", head + R"({"a\/b.txt":)" + one + "}}", true},
        {"the array form", "[1,\"" + kKey + "\",1700000000000000000,\"" + kDigest + "\",{\"a/b.txt\":" + one + "}]",
         true},
        {"another installation", with([](CacheRecord& r) { r.installation = installation_key("/games/other"); }),
         false},
        {"cut short", written.substr(0, written.size() - 1), false},
    };
    for (const auto& c : cases) {
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << c.content;
        }
        SCOPED_TRACE(c.name);
        const auto seen = seen_through(plan, file);
        ASSERT_EQ(seen.has_value(), c.accepted);
        // Compares the stamps, the digests and the note of unplanned paths with the map that the
        // same file gives.
        expect_seen_as_whole(seen, read_whole(file), plan);
    }
    // Unreadable, or not to be read.
    EXPECT_FALSE(load_planned_record(true, temp / "missing.json", plan.files(), kKey, sample_record().root_created));
    EXPECT_FALSE(load_planned_record(true, temp.path(), plan.files(), kKey, sample_record().root_created));
    EXPECT_FALSE(load_planned_record(false, file, plan.files(), kKey, sample_record().root_created));
}

TEST(VerificationCache, PlannedRecordMatchesWhenEveryPlannedFileHasItsDigest) {
    // The two flags are listed and planned_digest. The second of these files is in the record, but
    // with a digest the plan does not have.
    const RecordedFile same{{}, true, true};
    const RecordedFile other_digest{{}, true, false};
    const RecordedFile absent{};
    // Entries beyond the plan do not matter, and an empty plan matches because there is no file
    // that could fail. A file that is missing fails like one with another digest.
    const struct {
        const char* name;
        PlannedRecord record;
        bool matches;
    } cases[] = {
        {"exact", {"", {same, same}, false}, true},
        {"extra entries", {"", {same, same}, true}, true},
        {"one missing", {"", {same, absent}, false}, false},
        {"other digest", {"", {same, other_digest}, false}, false},
        {"nothing recorded", {"", {absent, absent}, false}, false},
        {"nothing planned", {"", {}, true}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.record.matches_plan(), c.matches) << c.name;
}

TEST(VerificationCache, StampNeedsBothTimes) {
    Metadata m;
    m.kind = Metadata::Kind::regular;
    m.length = 42;
    // Zero is a real time and must not be taken for an absent one.
    m.modified = 0;  // exactly 1970-01-01
    m.created = 1'700'000'000'000'000'000;
    EXPECT_EQ(file_stamp(m), (Stamp{42, 0, 1'700'000'000'000'000'000}));
    m.modified.reset();
    EXPECT_FALSE(file_stamp(m));
    // Set again so that the created time is the only one missing in the last check.
    m.modified = 5;
    m.created.reset();
    EXPECT_FALSE(file_stamp(m));
}

TEST(VerificationCache, StampOfARealFile) {
    test_support::GameFolder game;
    game.file("system/l2.exe", "12345");
    // An empty file must get a stamp as well, with size 0.
    game.file("empty.bin");
    const auto root = open_root(game.path());
    ASSERT_TRUE(root);
    for (const std::string path : {"system/l2.exe", "empty.bin"}) {
        const auto meta = safe_metadata(**root, path);
        // There are two layers: the outer one fails on an error, the inner one is empty when there
        // is no such file.
        ASSERT_TRUE(meta && *meta) << path;
        const auto stamp = file_stamp(**meta);
        ASSERT_TRUE(stamp) << path;
        EXPECT_EQ(stamp->size, (*meta)->length);
        // Both times are whole multiples of 100. A time ending in 150 would fail here, one ending
        // in 100 passes.
        EXPECT_EQ(stamp->modified % 100, 0u);
        EXPECT_EQ(stamp->created % 100, 0u);
        // Reading the stamp again gives the same one.
        EXPECT_EQ(file_stamp(**safe_metadata(**root, path)), stamp);
    }
}

}  // namespace
}  // namespace marlin::updater
