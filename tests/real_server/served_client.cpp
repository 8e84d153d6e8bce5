/*
 * Publishes a made-up game client as a signed static channel in a temporary folder that nginx
 * serves, and runs the real update engine against it over TLS on loopback. A test builds one
 * ServedClient, then a Launcher with its port and key, either directly or in a child process that
 * ChildJob reaches through environment variables. The server's request log, cut at a position
 * noted earlier, tells what a given run asked for. At the end the game folder is compared with the
 * published files and the player's settings.
 */
#include "tests/real_server/served_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "core/api/api_client.hpp"
#include "core/crypto/sha256.hpp"
#include "core/updater/channel_wiring.hpp"
#include "core/updater/editions.hpp"
#include "core/updater/job_options.hpp"
#include "core/updater/player_settings.hpp"
#include "core/updater/staging_names.hpp"
#include "core/updater/update_channel.hpp"
#include "support/api_limits.hpp"
#include "support/fake_update_channel.hpp"
#include "support/static_channel.hpp"

namespace marlin::real_server {

std::map<std::string, std::string> client_files() {
    std::map<std::string, std::string> files;
    for (const auto path : updater::kSystemRequiredFiles) {
        files[std::string(path)] = "bytes of " + std::string(path);
    }
    // These bytes differ from player_settings() (1024 against 1920, Left 0 against 12), so the
    // content alone tells which copy is in place.
    files["system/Option.ini"] = "[Video]\nGamePlayViewportX=1024\n";
    files["system/WindowsInfo.ini"] = "[Chat]\nLeft=0\n";
    for (int i = 0; i < 6; ++i)
        files["data/small-" + std::to_string(i) + ".txt"] = test_support::pattern_bytes(3000 + i, i);
    files[std::string(kLargePath)] = test_support::pattern_bytes(kLargeSize, 42);
    return files;
}

// Members are built in declaration order, so site_ exists before nginx_ takes its path, and nginx_
// is destroyed before the folder. The body must read files_, since the parameter has been moved
// from.
ServedClient::ServedClient(std::map<std::string, std::string> files) : files_(std::move(files)), nginx_(site_.path()) {
    test_support::write_static_channel(site_.path(), files_, signer_);
}

// The signer stays the same, so a launcher made earlier with key_text() can go on using the
// channel. From here on object_path() and requests_for() go by the new contents.
void ServedClient::publish(std::map<std::string, std::string> files) {
    files_ = std::move(files);
    test_support::write_static_channel(site_.path(), files_, signer_);
}

// An object is named by the SHA-256 of its content, so paths with equal bytes share one target. A
// path that is not published makes at() throw.
std::string ServedClient::object_path(std::string_view path) const {
    std::string target = "/";
    target += test_support::kStaticApiBasePath;
    target += '/';
    target += updater::kUpdateRootPath;
    target += "files/";
    target += crypto::sha256_hex(std::string_view(files_.at(std::string(path))));
    return target;
}

std::vector<test_support::NginxServer::LoggedRequest> ServedClient::requests(std::size_t since) const {
    auto all = nginx_.requests();
    // Clamped so that a position past the end gives an empty list: with 3 requests logged and
    // `since` 5, all 3 are erased.
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(since, all.size())));
    return all;
}

std::vector<test_support::NginxServer::LoggedRequest> ServedClient::requests_for(std::string_view path,
                                                                                 std::size_t since) const {
    const std::string target = object_path(path);
    std::vector<test_support::NginxServer::LoggedRequest> out;
    for (auto& r : requests(since)) {
        if (r.target == target) out.push_back(std::move(r));
    }
    return out;
}

// A constructor can return no error, so a failed create() throws. executor_ is declared before
// updater_, so it already exists when the updater is given it.
Launcher::Launcher(Settings settings) {
    const std::string base = "https://127.0.0.1:" + std::to_string(settings.port) + "/api/launcher";
    auto client =
        api::ApiClient::create(base, api::PlainHttp::refused, settings.ca_file, test_support::lenient_api_limits());
    if (!client) throw std::runtime_error("the launcher's API client cannot be made");
    auto made = updater::Updater::create(settings.key_text, settings.cache, executor_, std::move(settings.emit));
    if (!made) throw std::runtime_error("the launcher's updater cannot be made");
    auto session = std::make_shared<test::FakeSession>(*client);
    updater_ = updater::Updater::with_system_layout(std::move(*made), session);
    updater::connect_update_channel(updater_, *client, session, std::string(test::kStorageHostSuffix), settings.limits);
}

Result<void> Launcher::update(const std::string& game_folder) {
    return updater_->start_job(game_folder, updater::JobOptions{.require_files = true});
}

namespace {

constexpr const char* kPortVariable = "MARLIN_REAL_SERVER_PORT";
constexpr const char* kCaVariable = "MARLIN_REAL_SERVER_CA";
constexpr const char* kKeyVariable = "MARLIN_REAL_SERVER_KEY";
constexpr const char* kGameVariable = "MARLIN_REAL_SERVER_GAME";
constexpr const char* kCacheVariable = "MARLIN_REAL_SERVER_CACHE";

}  // namespace

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    // Building a std::string from a null pointer is undefined, hence the check.
    return value != nullptr ? value : "";
}

std::map<std::string, std::string> ChildJob::environment() const {
    return {
        {kPortVariable, std::to_string(port)}, {kCaVariable, ca_file}, {kKeyVariable, key_text}, {kGameVariable, game},
        {kCacheVariable, cache.string()},
    };
}

ChildJob ChildJob::from_environment() {
    ChildJob job;
    // std::stoi throws on an empty string, so a child started without the port variable fails
    // here, before any job.
    job.port = static_cast<std::uint16_t>(std::stoi(environment_value(kPortVariable)));
    job.ca_file = environment_value(kCaVariable);
    job.key_text = environment_value(kKeyVariable);
    job.game = environment_value(kGameVariable);
    job.cache = environment_value(kCacheVariable);
    return job;
}

// Limits and emit keep their defaults, as they do not travel through the environment; a child that
// watches the status sets emit on the result before making its Launcher.
Launcher::Settings ChildJob::settings() const {
    Launcher::Settings settings;
    settings.port = port;
    settings.ca_file = ca_file;
    settings.key_text = key_text;
    settings.cache = cache;
    return settings;
}

std::string code_of(const Result<void>& result) {
    return result ? std::string("ok") : std::string(code_text(result.error().code));
}

void expect_client_with_player_settings(const test_support::GameFolder& game,
                                        const std::map<std::string, std::string>& files) {
    for (const auto& [path, content] : files) {
        const auto player = player_settings().find(path);
        // The player's bytes win over the published ones: for system/Option.ini the width expected
        // is 1920, not the shipped 1024.
        const std::string& expected = player != player_settings().end() ? player->second : content;
        EXPECT_TRUE(game.read(path) == expected) << path;
    }
    const std::filesystem::path staging = game.at(updater::kStagingFolderName);
    // A missing staging folder counts as empty; iterating over it would throw.
    if (!std::filesystem::exists(staging)) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(staging)) {
        EXPECT_TRUE(entry.is_directory()) << entry.path() << " is left";
    }
}

}  // namespace marlin::real_server
