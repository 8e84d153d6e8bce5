// A fresh install of the demo backend's game client (its 322 files, about
// 5 MB, some of them compressed objects) from `marlin-demo-backend serve`
// over TLS, against `curl` fetching the same objects from the same server
// four at a time and then forcing each saved file to disk on its own (32
// at a time): the job's own kind of durability, one flush per file.
//
// The backend is a program of the test builds: its path comes from
// MARLIN_BENCH_DEMO_BACKEND (./dev.sh bench builds it in build/debug). It
// is set up in a folder of its own and listens on a port of its own, with
// its storage host off (the API host then serves every object itself).
// Without it, the benchmark says so and ends.
//
//   MARLIN_BENCH_ROUNDS=N   N rounds instead of 5 (at least 3)
//
// Goal (ratio curl with each file flushed / job): at least 1.0.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_common.hpp"
#include "core/api/api_client.hpp"
#include "core/updater/channel_wiring.hpp"
#include "core/updater/download_request.hpp"
#include "core/updater/job_options.hpp"
#include "tests/support/bearer_source.hpp"
#include "tests/support/factor_sign_in.hpp"

extern char** environ;

using namespace marlin;
using namespace marlin::bench;

namespace {

// The demo's one account, as the backend prints it.
constexpr std::string_view kDemoEmail = "demo@l2marlin.example";
constexpr std::string_view kDemoPassword = "marlin-demo";
constexpr std::string_view kDemoCode = "135790";

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One value of the backend's settings.env (NAME='value', quotes as a shell
// writes them).
std::string setting(const fs::path& env, std::string_view name) {
    std::ifstream in(env);
    std::string line;
    const std::string prefix = std::string(name) + "=";
    while (std::getline(in, line)) {
        if (!line.starts_with(prefix)) continue;
        std::string value;
        bool quoted = false;
        for (std::size_t i = prefix.size(); i < line.size(); ++i) {
            if (line[i] == '\'') {
                quoted = !quoted;
            } else if (!quoted && line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else {
                value += line[i];
            }
        }
        return value;
    }
    return {};
}

// The backend serving, stopped when this goes.
class Backend {
public:
    Backend(const std::string& program, const fs::path& folder) : ready_(folder / "bench.ready") {
        std::error_code ec;
        fs::remove(ready_, ec);
        std::vector<std::string> args{program,          "serve", folder.string(), "--port",       "0",
                                      "--storage-port", "0",     "--ready-file",  ready_.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Backend() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // Its port once it listens; 0 when it does not within 20 s.
    int port() const {
        if (pid_ <= 0) return 0;
        for (int waited = 0; waited < 200; ++waited) {
            const std::string text = read_whole(ready_);
            if (!text.empty() && text.back() == '\n') return std::atoi(text.c_str());
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    }

private:
    fs::path ready_;
    pid_t pid_ = -1;
};

// The access token of the demo account, signed in with its second factor.
std::optional<std::string> sign_in(const api::ApiClient& api) {
    auto tokens = test_support::sign_in_with_factor(api, kDemoEmail, kDemoPassword, kDemoCode);
    if (!tokens) return std::nullopt;
    return std::string(tokens->accessToken.view());
}

}  // namespace

int main() {
    const char* program = std::getenv("MARLIN_BENCH_DEMO_BACKEND");
    if (program == nullptr || *program == '\0' || !fs::exists(program)) {
        std::printf("skipped: MARLIN_BENCH_DEMO_BACKEND names no demo backend (./dev.sh bench builds one)\n");
        return 0;
    }
    const std::uint64_t rounds = std::max<std::uint64_t>(3, env_number("MARLIN_BENCH_ROUNDS", 5));
    const fs::path base = bench_base("marlin-demo-client-bench");
    const fs::path folder = base / "demo";
    std::error_code ec;
    // What an earlier, interrupted run set aside.
    clear_set_aside(base);
    fs::create_directories(base, ec);
    timed_command("'" + std::string(program) + "' init '" + folder.string() + "' >/dev/null");

    const Backend backend(program, folder);
    const int port = backend.port();
    if (port == 0) {
        std::fprintf(stderr, "the demo backend did not start\n");
        return 1;
    }
    const fs::path env = folder / "settings.env";
    const std::string anchors = setting(env, "MARLIN_TRUST_ANCHORS");
    const std::string key_text = setting(env, "MARLIN_MANIFEST_KEY") + "\n";
    const std::string suffix = setting(env, "MARLIN_STORAGE_HOST_SUFFIX");
    const std::string api_base = "https://127.0.0.1:" + std::to_string(port) + "/api/launcher";
    auto made_api = api::ApiClient::create(api_base, api::PlainHttp::refused, anchors);
    if (!made_api) {
        std::fprintf(stderr, "the API client was refused\n");
        return 1;
    }
    const api::ApiClient api = std::move(*made_api);
    const auto token = sign_in(api);
    if (!token) {
        std::fprintf(stderr, "cannot sign in to the demo backend\n");
        return 1;
    }

    // What the job installs, and the objects curl fetches for it.
    auto manifest = models::Manifest::deserialize(read_whole(folder / "channel" / "manifest.json"));
    if (!manifest) {
        std::fprintf(stderr, "cannot read the demo's manifest\n");
        return 1;
    }
    const fs::path saved = base / "curl-saved";
    const fs::path config = base / "curl.cfg";
    std::vector<fs::path> saved_paths;
    std::uint64_t object_total = 0, file_total = 0;
    {
        std::ofstream out(config);
        out << "header = \"Authorization: Bearer " << *token << "\"\n";
        for (const models::Entry& e : manifest->files) {
            const std::string& digest = e.zstd ? e.zstd->sha256 : e.sha256;
            object_total += e.zstd ? e.zstd->size : e.size;
            file_total += e.size;
            saved_paths.push_back(saved / e.path);
            out << "url = \"" << api.url_for(updater::file_resource_path(digest)) << "\"\n";
            out << "output = \"" << saved_paths.back().string() << "\"\n";
        }
    }
    const std::string curl = "curl -s -S -f --no-progress-meter --create-dirs --parallel --parallel-max 4 --cacert '" +
                             anchors + "' -K '" + config.string() + "'";
    const auto settle = [&] { timed_command("sync -f '" + base.string() + "'"); };

    std::printf("%zu files, %.1f MB (%.1f MB of objects), from %s\n", manifest->files.size(),
                static_cast<double>(file_total) / 1e6, static_cast<double>(object_total) / 1e6, api_base.c_str());
    std::printf("  load average at the start    %s\n", load_average().c_str());

    const fs::path game = base / "game";
    const fs::path cache = base / "cache";
    std::vector<double> jobs, curls, ratios;
    for (std::uint64_t round = 0; round < rounds; ++round) {
        set_aside(game, base);
        set_aside(cache, base);
        fs::create_directories(game, ec);
        fs::create_directories(cache, ec);
        auto made = updater::Updater::create(key_text, cache, no_window(), [](models::UpdateStatus) {});
        if (!made) {
            std::fprintf(stderr, "cannot create the updater\n");
            return 1;
        }
        std::shared_ptr<updater::Updater> updater = std::move(*made);
        updater::connect_update_channel(updater, api, std::make_shared<test_support::BearerSource>(api, *token),
                                        suffix);

        settle();
        const auto start = std::chrono::steady_clock::now();
        const auto result = updater->start_job(fs::canonical(game).string(), updater::JobOptions{});
        jobs.push_back(seconds_since(start));
        if (!result) {
            std::fprintf(stderr, "the install job failed: %s\n", std::string(code_text(result.error().code)).c_str());
            return 1;
        }
        for (const models::Entry& e : manifest->files) {
            if (fs::file_size(game / e.path, ec) != e.size) {
                std::fprintf(stderr, "not installed: %s\n", e.path.c_str());
                return 1;
            }
        }

        set_aside(saved, base);
        settle();
        curls.push_back(timed_command(curl) + flush_each(saved_paths));
        ratios.push_back(curls.back() / jobs.back());
    }
    set_aside(game, base);
    set_aside(saved, base);
    clear_set_aside(base);

    const double mb = static_cast<double>(file_total) / 1e6;
    std::printf("  fresh install                 %8.1f MB/s  (%.3f s)\n", mb / median(jobs), median(jobs));
    std::printf("  curl, each file flushed       %8.1f MB/s  (%.3f s)\n",
                static_cast<double>(object_total) / 1e6 / median(curls), median(curls));
    std::printf("  ratio against it             %8.3f  (goal >= 1.0)\n", median(ratios));
    return 0;
}
