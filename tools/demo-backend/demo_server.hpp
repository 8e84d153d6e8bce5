// The demo backend while it serves: the launcher API (sign-in with a second
// factor, tokens, profile, game account, status, news images, play
// tickets), the update channel of the game client and the launcher
// release on one loopback HTTPS port, the storage host on another, and a
// small control interface for tests under "/demo-control/".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/runtime/wall_clock.hpp"
#include "demo_keys.hpp"
#include "demo_layout.hpp"
#include "fake_session_api.hpp"
#include "https_server.hpp"

namespace marlin::demo {

struct ServeOptions {
    // 0: any free port.
    std::uint16_t port = kDefaultPort;
    // None: no storage host; the channel then serves every object itself.
    // 0: any free port (only a client that connects by a port of its own
    // choosing, such as a test's, follows the redirects then).
    std::optional<std::uint16_t> storage_port = demo::kStoragePort;
    // How long the channel holds each object's answer before sending it:
    // a client this small otherwise downloads faster than its progress is
    // told (the window tests watch the progress grow).
    std::chrono::milliseconds object_delay{0};
    // Where the issued session is kept between runs; empty: the demo
    // folder's (DemoFolder::sessions).
    std::filesystem::path sessions{};
    // The clock of the tokens' issue and expiry; must outlive the server.
    const runtime::WallClock* clock = &runtime::real_wall_clock();
};

class DemoServer {
public:
    // Reads what init made in `folder` and starts listening; throws when
    // something is missing or the API port cannot be bound. A storage port
    // that cannot be bound only turns the redirects off. The session an
    // earlier server kept is honoured until it expires or is revoked.
    DemoServer(const DemoFolder& folder, ServeOptions options);
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;
    ~DemoServer();

    std::uint16_t port() const noexcept { return api_->port(); }
    // "https://127.0.0.1:PORT"
    std::string origin() const;
    // origin() and "/api/launcher"
    std::string base() const { return api_->base(); }
    bool storage_running() const noexcept { return storage_ != nullptr; }
    std::uint16_t storage_port() const noexcept { return storage_ ? storage_->port() : 0; }
    // Why the storage host is not running; empty when it is, or when it
    // was not asked for.
    const std::string& storage_problem() const noexcept { return storage_problem_; }

    void stop();

private:
    void install_account_routes();
    void install_portal_routes();
    void install_channel_routes(const DemoFolder& folder, std::chrono::milliseconds object_delay);
    void install_release_routes(const DemoFolder& folder);
    void install_control_routes();
    // The requests since the last reset, without those of the control
    // interface: method and path only, never a header or a body.
    std::string request_log() const;

    DemoKeys keys_;
    std::unique_ptr<test::FakeSessionApi> api_;
    std::unique_ptr<test::HttpsServer> storage_;
    std::string storage_problem_;
    mutable std::mutex mutex_;
    std::size_t api_log_start_ = 0;
    std::size_t storage_log_start_ = 0;
};

}  // namespace marlin::demo
