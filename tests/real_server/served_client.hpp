// A game client published as a static update channel and served by
// Debian's nginx on loopback, and the update engine of a player's launcher
// reaching it as a player's machine does: over TLS, HTTP/2 where the
// server offers it, through a line (a TCP switch) that can cut or stall one
// connection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/models/error_record.hpp"
#include "core/runtime/executor.hpp"
#include "core/updater/download_context.hpp"
#include "core/updater/status_tracker.hpp"
#include "core/updater/updater.hpp"
#include "support/game_folder.hpp"
#include "support/manifest_signing.hpp"
#include "support/nginx_server.hpp"
#include "support/temp_folder.hpp"

namespace marlin::real_server {

using Protocol = test_support::NginxServer::Protocol;

inline constexpr std::string_view kLargePath = "data/large.bin";
inline constexpr std::size_t kLargeSize = std::size_t{2} << 20;

// The files the client ships: the required files of the "system" layout,
// its default settings files, a few small files and one large one.
std::map<std::string, std::string> client_files();

// The player's own settings, as a player who has played has them.
inline const std::map<std::string, std::string>& player_settings() {
    static const std::map<std::string, std::string> kSettings{
        {"system/Option.ini", "[Video]\nGamePlayViewportX=1920\n"},
        {"system/WindowsInfo.ini", "[Chat]\nLeft=12\n"},
    };
    return kSettings;
}

// The published client and the server that serves it; made once per test.
class ServedClient {
public:
    explicit ServedClient(std::map<std::string, std::string> files = client_files());

    // Publishes another version of the client in place of the served one.
    void publish(std::map<std::string, std::string> files);

    const std::map<std::string, std::string>& files() const noexcept { return files_; }
    std::string key_text() const { return signer_.key_text(); }
    test_support::NginxServer& nginx() noexcept { return nginx_; }
    std::string object_path(std::string_view path) const;
    // The requests logged from the `since`-th on: all of them, and those
    // for the object of `path`.
    std::vector<test_support::NginxServer::LoggedRequest> requests(std::size_t since) const;
    std::vector<test_support::NginxServer::LoggedRequest> requests_for(std::string_view path, std::size_t since) const;
    std::size_t logged() const { return nginx_.requests().size(); }

private:
    test_support::TempFolder site_;
    test_support::TestSigningKey signer_;
    std::map<std::string, std::string> files_;
    test_support::NginxServer nginx_;
};

// Runs posted work at once, on the poster's thread: an observer of the
// status then sees each report the moment the job makes it, which is where
// a test stops a job on purpose.
class InlineExecutor final : public runtime::Executor {
public:
    void post(std::function<void()> work) override { work(); }
};

// What a player's machine runs: one launcher's update engine, its cache
// folder and its connections to the server at 127.0.0.1:`port`.
class Launcher {
public:
    struct Settings {
        std::uint16_t port = 0;
        std::string ca_file;
        std::string key_text;
        std::filesystem::path cache;
        updater::DownloadLimits limits;
        updater::EmitStatus emit;
    };
    explicit Launcher(Settings settings);

    Result<void> update(const std::string& game_folder);
    const std::shared_ptr<updater::Updater>& updater() const noexcept { return updater_; }

private:
    InlineExecutor executor_;
    std::shared_ptr<updater::Updater> updater_;
};

// The value of an environment variable, empty when it is unset.
std::string environment_value(const char* name);

// A job run in a child process (a test that kills it): what the parent
// passes through the child's environment, and the launcher the child makes
// of it.
struct ChildJob {
    std::uint16_t port = 0;
    std::string ca_file;
    std::string key_text;
    std::string game;
    std::filesystem::path cache;

    // The variables, to which a test adds its own.
    std::map<std::string, std::string> environment() const;
    // In the child: the job's folder and its launcher's settings.
    static ChildJob from_environment();
    Launcher::Settings settings() const;
};

// "ok" or the error's code.
std::string code_of(const Result<void>& result);

// The published files are in place, the player's settings files hold the
// player's bytes, and nothing is left in the staging folder but empty
// folders.
void expect_client_with_player_settings(const test_support::GameFolder& game,
                                        const std::map<std::string, std::string>& files);

}  // namespace marlin::real_server
