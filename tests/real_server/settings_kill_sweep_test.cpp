// A job killed at every system call that changes a file of the player's
// settings, from its first backup to its last restore, and the next run:
// whatever the channel publishes by then, the player's settings files hold
// the player's bytes and the staging folder holds no file.
//
// The job runs in a child process under strace, which kills it with SIGKILL
// at the N-th call of one kind that names one of those files (by path, by
// last component or through its descriptor); N goes up until the job ends
// by itself. strace counts per thread, so the moves of the downloaded
// settings files into place, made on the install threads, get a series of
// their own.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto/sha256.hpp"
#include "core/updater/editions.hpp"
#include "core/updater/staging_names.hpp"
#include "support/child_test.hpp"
#include "support/game_folder.hpp"
#include "support/temp_folder.hpp"
#include "tests/real_server/served_client.hpp"

namespace marlin::real_server::settings_sweep {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::NginxServer;

// The small client: the required files and the two settings files, as
// shipped.
std::map<std::string, std::string> small_client() {
    std::map<std::string, std::string> files;
    for (const auto path : updater::kSystemRequiredFiles) files[std::string(path)] = "bytes of " + std::string(path);
    files["system/Option.ini"] = "[Video]\nGamePlayViewportX=1024\n";
    files["system/WindowsInfo.ini"] = "[Chat]\nLeft=0\n";
    return files;
}

// The player's settings: options of their own, and the window layout as
// shipped (a player who never moved a window), whose backup holds the
// shipped bytes.
std::map<std::string, std::string> players_settings() {
    return {{"system/Option.ini", "[Video]\nGamePlayViewportX=1920\n"},
            {"system/WindowsInfo.ini", small_client().at("system/WindowsInfo.ini")}};
}

std::string last_component(std::string_view path) { return std::string(path.substr(path.rfind('/') + 1)); }

// Every name under which the settings phase changes a file: the settings
// files, their backups, the record and the staging copies of each.
std::vector<std::string> settings_paths(const fs::path& game) {
    std::vector<std::string> relative{std::string(updater::kSettingsRecord)};
    for (const auto& [path, content] : players_settings()) {
        relative.push_back(path);
        relative.push_back(std::string(updater::kPlayerConfigFolder) + "/" + last_component(path));
    }
    std::vector<std::string> names;
    for (const auto& path : relative) {
        for (const auto suffix : {std::string_view{}, updater::kWritingSuffix, updater::kRestoreSuffix}) {
            const std::string name = path + std::string(suffix);
            names.push_back(name);
            names.push_back(last_component(name));
            names.push_back((game / name).string());
        }
    }
    return names;
}

// The downloads of the shipped settings files, as the install threads move
// them into place.
std::vector<std::string> downloaded_settings(const std::map<std::string, std::string>& files) {
    std::vector<std::string> names;
    for (const auto& [path, content] : players_settings()) {
        const updater::PlanEntry item{path, files.at(path).size(), crypto::sha256_hex(std::string_view(files.at(path))),
                                      std::nullopt};
        names.push_back(last_component(updater::partial_download_name(item)));
    }
    return names;
}

struct Series {
    std::string syscall;
    std::vector<std::string> paths;
};

std::vector<std::string> strace_prefix(const Series& series, int n) {
    std::vector<std::string> args{"strace",
                                  "-f",
                                  "-qq",
                                  "-o",
                                  "/dev/null",
                                  "-e",
                                  "trace=" + series.syscall,
                                  "-e",
                                  "inject=" + series.syscall + ":signal=SIGKILL:when=" + std::to_string(n)};
    for (const auto& path : series.paths) {
        args.emplace_back("-P");
        args.push_back(path);
    }
    return args;
}

bool strace_can_trace() {
    return std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") == 0;  // NOLINT(concurrency-mt-unsafe)
}

// The player's settings in place, and no file of the staging folder left.
void expect_players_settings(const fs::path& game) {
    for (const auto& [path, content] : players_settings()) {
        EXPECT_EQ(test_support::read_all(game / path), content) << path;
    }
    const fs::path staging = game / updater::kStagingFolderName;
    if (!fs::exists(staging)) return;
    for (const auto& entry : fs::recursive_directory_iterator(staging)) {
        EXPECT_TRUE(entry.is_directory()) << entry.path() << " is left";
    }
}

TEST(SettingsKillSweep, AfterAKillAtAnyFileChangeTheNextRunKeepsThePlayersSettings) {
    if (test_support::in_child_test()) {
        const ChildJob job = ChildJob::from_environment();
        Launcher launcher(job.settings());
        EXPECT_EQ(code_of(launcher.update(job.game)), "ok");
        return;
    }
    if (!strace_can_trace()) GTEST_SKIP() << "strace is missing or may not trace here (ptrace refused)";

    const auto shipped = small_client();
    struct NextVersion {
        const char* name;
        // The shipped Option.ini of the version published before the next
        // run; none: it ships none.
        std::optional<std::string> options;
    };
    const NextVersion versions[] = {
        {"the same version", shipped.at("system/Option.ini")},
        {"a version with other options", "[Video]\nGamePlayViewportX=800\n"},
        {"a version without options", std::nullopt},
    };
    ServedClient served(shipped);
    const std::uint16_t port = served.nginx().port(Protocol::http2);
    // The next runs share one launcher: each game folder has its own
    // installation key, so no run finds another's cache record.
    test_support::TempFolder next_cache;
    Launcher next_launcher(ChildJob{port, NginxServer::ca_file(), served.key_text(), {}, next_cache.path()}.settings());

    test_support::GameFolder probe;
    const fs::path probe_root = fs::canonical(probe.path());
    const auto paths = settings_paths(probe_root);
    std::vector<Series> series;
    // A kill lands as the call starts, so the calls that change a file
    // reach every state a kill can leave: a file created by an open is
    // still empty at its ftruncate, and one forced to the disk by fsync
    // holds the same bytes at its rename.
    for (const char* syscall : {"ftruncate", "write", "renameat", "unlinkat"}) {
        series.push_back({syscall, paths});
    }
    series.push_back({"renameat", downloaded_settings(shipped)});

    const std::string inherited = environment_value("ASAN_OPTIONS");
    const std::string asan_options = (inherited.empty() ? "" : inherited + ":") + "detect_leaks=0";
    int kill_points = 0;
    for (const Series& s : series) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(s.syscall + " #" + std::to_string(n) + (s.paths == paths ? "" : " (installs)"));
            ASSERT_LT(n, 100) << "the job never ends by itself";
            served.publish(shipped);
            // The folder of the probe, so that the paths strace watches are
            // this job's.
            for (const auto& entry : fs::directory_iterator(probe_root)) fs::remove_all(entry.path());
            for (const auto& [path, content] : shipped) probe.file(path, content);
            for (const auto& [path, content] : players_settings()) probe.file(path, content);
            test_support::TempFolder cache;
            auto env = ChildJob{port, NginxServer::ca_file(), served.key_text(), probe_root.string(), cache.path()}
                           .environment();
            // LeakSanitizer cannot work under ptrace and fails the exit of a
            // job that ended by itself.
            env["ASAN_OPTIONS"] = asan_options;
            const auto job = test_support::run_current_test_in_child(env, 60s, strace_prefix(s, n));
            ASSERT_TRUE(job.finished);
            const bool killed = job.exit_code == 128 + SIGKILL;
            ASSERT_TRUE(killed || job.exit_code == 0) << "exit code " << job.exit_code;
            if (killed) ++kill_points;

            for (const NextVersion& version : versions) {
                SCOPED_TRACE(std::string("then ") + version.name);
                test_support::TempFolder next;
                fs::copy(probe_root, next.path(), fs::copy_options::recursive);
                auto files = shipped;
                if (version.options) {
                    files["system/Option.ini"] = *version.options;
                } else {
                    files.erase("system/Option.ini");
                }
                served.publish(files);
                EXPECT_EQ(code_of(next_launcher.update(next.path().string())), "ok");
                expect_players_settings(next.path());
            }
            if (!killed) break;
        }
    }
    RecordProperty("kill_points", kill_points);
    std::printf("[ sweep    ] %d kill points\n", kill_points);
}

}  // namespace
}  // namespace marlin::real_server::settings_sweep
