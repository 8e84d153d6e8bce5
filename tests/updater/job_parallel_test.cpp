// The examination spread over several threads must give exactly what one
// thread gives: the same outcome, status, counters, pending files and cache
// record, and the first failure in plan order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/updater/hashing.hpp"
#include "tests/updater/job_fixture.hpp"

namespace marlin::updater::job_test {
namespace {

// Threads compared with the single thread; more than there are units of
// some plans, fewer than of others.
constexpr std::size_t kParallelThreads[] = {2, 4, 8};

// The planned files in manifest order: the required files, then folders of
// files whose order interleaves two folders (a folder met again later) and
// files larger than one hash read.
std::vector<std::pair<std::string, std::string>> many_files() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto path : kSystemEnRequiredFiles)
        files.emplace_back(std::string(path), "bytes of " + std::string(path));
    for (int i = 0; i < 420; ++i) {
        const int folder = i < 300 ? i / 70 : (i % 2 == 0 ? 1 : 9);
        const std::size_t size = i % 37 == 0 ? 3 * kHashReadSize + 17 : static_cast<std::size_t>(1 + i % 97);
        files.emplace_back("data/d" + std::to_string(folder) + "/f" + std::to_string(i) + ".bin",
                           test_support::pattern_bytes(size, static_cast<std::uint32_t>(i + 1)));
    }
    files.emplace_back("top.txt", "at the top");
    return files;
}

// What a job leaves that must not depend on the number of threads.
struct Outcome {
    std::string code;
    std::uint64_t metadata_files = 0;
    std::uint64_t hashed_files = 0;
    std::uint64_t hash_bytes = 0;
    std::uint64_t cache_hits = 0;
    std::uint64_t checked_files = 0;
    std::string phase;
    std::string client_action;
    std::uint64_t status_total = 0;
    std::set<std::string> downloaded;
    std::string record;

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << o.code << " metadata=" << o.metadata_files << " hashed=" << o.hashed_files << " bytes=" << o.hash_bytes
        << " hits=" << o.cache_hits << " checked=" << o.checked_files << " phase=" << o.phase
        << " action=" << o.client_action << " total=" << o.status_total << " downloaded=" << o.downloaded.size()
        << " record=" << o.record.size() << " bytes";
}

class ParallelJob : public JobFixture {
protected:
    ParallelJob() {
        publish_in_order(many_files());
        // Downloads only note what they were asked for and touch no file, so
        // that every run meets the same folder.
        updater->download_task = [this](PlanEntry item, GameRoot,
                                        const runtime::CancelToken&) -> Result<InstalledFile> {
            std::lock_guard lock(downloads.mutex);
            downloads.started.push_back(item.path);
            return InstalledFile{item.path, models::Cached{item.sha256, models::Stamp{item.size, 1, 1}}};
        };
    }

    void publish_in_order(const std::vector<std::pair<std::string, std::string>>& files) {
        models::Manifest manifest = test_support::sample_manifest({});
        for (const auto& [path, content] : files) {
            manifest.files.push_back(models::Entry{path, content.size(), crypto::sha256_hex(std::string_view(content)),
                                                   std::nullopt, std::nullopt});
        }
        const auto signed_manifest = test_support::sign_manifest(signer, manifest);
        channel->bytes = signed_manifest.bytes;
        channel->signature = signed_manifest.signature;
    }

    void lay_out(const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [path, content] : files) game.file(path, content);
    }

    std::string record_bytes() const {
        const auto names = cache_files();
        return names.empty() ? std::string() : test_support::read_all(cache.path() / names.front());
    }

    void put_record(const std::string& bytes) const {
        for (const auto& name : cache_files()) std::filesystem::remove(cache.path() / name);
        if (bytes.empty()) return;
        // The name is the installation key; the first run made it.
        std::ofstream(cache.path() / record_name, std::ios::binary | std::ios::trunc) << bytes;
    }

    // One job with `threads`, starting from the record `before` (none when
    // empty) and leaving it as it was afterwards.
    Outcome run_with(std::size_t threads, JobOptions options, const std::string& before) {
        put_record(before);
        {
            std::lock_guard lock(downloads.mutex);
            downloads.started.clear();
        }
        updater->examination_threads = threads;
        Outcome o;
        o.code = code_of(run(options));
        const auto t = timings();
        o.metadata_files = t.metadataFiles;
        o.hashed_files = t.hashedFiles;
        o.hash_bytes = t.hashBytes;
        o.cache_hits = t.cacheHits;
        const auto status = updater->status.status_snapshot();
        o.checked_files = status.checkedFiles;
        o.phase = status.phase;
        o.client_action = status.clientAction;
        o.status_total = status.total;
        const auto started = downloads.started_paths();
        o.downloaded = {started.begin(), started.end()};
        o.record = record_bytes();
        if (!cache_files().empty()) record_name = cache_files().front();
        put_record(before);
        return o;
    }

    // A first job that builds the record of the intact folder.
    std::string intact_record() {
        lay_out(many_files());
        updater->examination_threads = 1;
        EXPECT_EQ(code_of(run()), "ok");
        record_name = cache_files().front();
        return record_bytes();
    }

    std::string record_name;
};

TEST_F(ParallelJob, EveryKindOfFileGivesTheSingleThreadOutcome) {
    const std::string record = intact_record();
    const auto files = many_files();
    // Damage of every kind the examination tells apart.
    for (std::size_t i = kSystemEnRequiredFiles.size(); i < files.size(); ++i) {
        const auto& [path, content] = files[i];
        switch (i % 6) {
            case 0: {  // same size, other bytes
                std::string other = content;
                other[0] = static_cast<char>(other[0] ^ 0x5a);
                game.file(path, other);
                break;
            }
            case 1: std::filesystem::remove(game.at(path)); break;
            case 2: game.file(path, content + "x"); break;  // another size
            case 3: game.file(path, content); break;        // rewritten alike: new stamp, same digest
            default: break;                                 // untouched: a cache hit
        }
    }
    // A record made for another manifest is used, but keeps an assessment
    // from ending on the record alone.
    std::string stale = record;
    const std::string digest = crypto::sha256_hex(std::string_view(channel->bytes));
    ASSERT_NE(stale.find(digest), std::string::npos);
    stale.replace(stale.find(digest), digest.size(), std::string(64, 'a'));
    struct Case {
        const char* name;
        JobOptions options;
        const std::string& before;
    };
    const std::string none;
    const Case cases[] = {
        {"quick update", {.require_files = true}, record},
        {"quick update, record of another manifest", {.require_files = true}, stale},
        {"repair", {.full = true, .require_files = true}, record},
        {"update without a record", {.require_files = true}, none},
        {"assessment", {.require_files = true, .assess_only = true}, stale},
        {"assessment without a record", {.require_files = true, .assess_only = true}, none},
        {"pre-launch check", {.launch_check = true, .require_files = true, .assess_only = true}, stale},
        {"running game", {.game_running = true, .require_files = true}, record},
    };
    for (const auto& c : cases) {
        const std::string& before = c.before;
        const Outcome single = run_with(1, c.options, before);
        EXPECT_GT(single.metadata_files, 0u) << c.name;
        for (const auto threads : kParallelThreads) {
            EXPECT_EQ(run_with(threads, c.options, before), single) << c.name << " with " << threads << " threads";
        }
    }
}

TEST_F(ParallelJob, AnUnchangedClientGivesTheSingleThreadOutcome) {
    const std::string record = intact_record();
    for (const JobOptions options :
         {JobOptions{.require_files = true}, JobOptions{.full = true, .require_files = true}}) {
        const Outcome single = run_with(1, options, record);
        EXPECT_EQ(single.code, "ok");
        EXPECT_TRUE(single.downloaded.empty());
        for (const auto threads : kParallelThreads) EXPECT_EQ(run_with(threads, options, record), single) << threads;
    }
}

// The first failing file in plan order ends the job, however far the other
// threads got: nothing after it counts.
TEST_F(ParallelJob, TheFirstFailureInPlanOrderWins) {
    const auto files = many_files();
    // The first file of a folder, so that breaking the folder breaks it
    // first; the next file fails as well.
    const std::size_t first = kSystemEnRequiredFiles.size() + 140;
    const std::size_t later = first + 1;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> break_at;
    };
    const Case cases[] = {
        {"a folder where a file is planned", [&](const std::string& p) { game.folder(p); }},
        {"a link to a file inside", [&](const std::string& p) { game.link(p, game.at("top.txt")); }},
        {"a link in place of the file's folder",
         [&](const std::string& p) {
             const auto folder = std::filesystem::path(game.at(p)).parent_path();
             std::filesystem::rename(folder, folder.string() + ".real");
             std::filesystem::create_directory_symlink(folder.string() + ".real", folder);
         }},
        {"a file in place of the file's folder",
         [&](const std::string& p) {
             const auto folder = std::filesystem::path(game.at(p)).parent_path();
             std::filesystem::remove_all(folder);
             std::ofstream(folder) << "not a folder";
         }},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(game.path());
        std::filesystem::create_directories(game.path());
        lay_out(files);
        std::filesystem::remove(game.at(files[first].first));
        c.break_at(files[first].first);
        if (std::filesystem::exists(game.at(files[later].first))) {
            std::filesystem::remove(game.at(files[later].first));
            game.folder(files[later].first);
        }
        for (const JobOptions options :
             {JobOptions{.require_files = true}, JobOptions{.full = true, .require_files = true}}) {
            const Outcome single = run_with(1, options, {});
            EXPECT_EQ(single.code, code_text(Code::UPDATE_PATH)) << c.name;
            EXPECT_EQ(single.metadata_files, first) << c.name;
            EXPECT_EQ(single.checked_files, first) << c.name;
            EXPECT_TRUE(single.downloaded.empty()) << c.name;
            for (const auto threads : kParallelThreads) {
                EXPECT_EQ(run_with(threads, options, {}), single) << c.name << " with " << threads << " threads";
            }
        }
    }
}

}  // namespace
}  // namespace marlin::updater::job_test
