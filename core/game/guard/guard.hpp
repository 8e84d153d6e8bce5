// The protected start's handshake. Before every start a one-time token is
// drawn and a socket named after it is opened in a private folder; a task
// serves it while the start runs the client and waits for the verdict: the
// connected peer must be the started process itself, it is told that no
// payload follows, and it must answer with the agreed byte. Without that
// verdict the start ends the client.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/models/error_record.hpp"
#include "core/models/secret_text.hpp"
#include "core/platform/handshake_socket.hpp"
#include "core/platform/random_source.hpp"
#include "core/runtime/cancel_token.hpp"
#include "core/runtime/join_handle.hpp"
#include "core/runtime/oneshot.hpp"

namespace marlin::guard {

struct GuardSettings {
    // The user's runtime folder ($XDG_RUNTIME_DIR); the sockets live in a
    // private folder inside it.
    std::filesystem::path runtime_folder;
    // How long the client has to finish the handshake once its process id
    // was handed over.
    std::chrono::seconds timeout{600};
};

// The serving task gives up this long after its time-out, counted from the
// guard's opening, so that it never outlives a start that forgot it.
inline constexpr std::chrono::seconds kTaskGrace{60};

using PidSender = runtime::OneshotSender<std::uint32_t>;
using PidReceiver = runtime::OneshotReceiver<std::uint32_t>;
using VerdictSender = runtime::OneshotSender<Result<void>>;
using VerdictReceiver = runtime::OneshotReceiver<Result<void>>;

// One open guard, owned by the start that opened it. Releasing it (or
// dropping it) stops the task and waits until it has ended, so the socket
// is closed and its name removed when release returns.
class GuardSession {
public:
    GuardSession(GuardSession&&) noexcept = default;
    GuardSession& operator=(GuardSession&&) = delete;
    GuardSession(const GuardSession&) = delete;
    GuardSession& operator=(const GuardSession&) = delete;
    ~GuardSession() { release(); }

    const models::SecretText& token() const noexcept { return token_; }
    std::chrono::seconds timeout() const noexcept { return timeout_; }
    // Where the socket is while the guard is open.
    const std::filesystem::path& socket_path() const noexcept { return socket_path_; }

    void release() noexcept;

private:
    friend Result<GuardSession> start(const GuardSettings&, platform::RandomSource&);
    friend Result<void> confirm(GuardSession&, std::uint32_t);

    GuardSession(std::optional<PidSender> pid, VerdictReceiver verdict, models::SecretText token,
                 std::chrono::seconds timeout, std::filesystem::path socket_path,
                 runtime::JoinHandle<void> task) noexcept;

    std::optional<PidSender> pid_;
    std::optional<VerdictReceiver> verdict_;
    models::SecretText token_;
    std::chrono::seconds timeout_;
    std::filesystem::path socket_path_;
    runtime::JoinHandle<void> task_;
};

// Draws the token, opens the socket (a name that already exists fails and
// is left alone) and spawns the serving task before it returns, so the
// socket exists before the client starts. Every failure is "GAME_GUARD".
Result<GuardSession> start(const GuardSettings& settings, platform::RandomSource& random = platform::system_random());

// Hands the started process id to the task once and waits (blocking) at
// most the session's time-out, from now, for the verdict. "GAME_GUARD" when
// the id was handed over before, the task is gone, no verdict came in time,
// or the verdict is a failure.
Result<void> confirm(GuardSession& session, std::uint32_t pid);

// The spawned task: serve until the deadline (its first run plus the
// time-out plus the grace), then send the verdict (dropped when nobody
// waits any more) and close the socket. `cancel` ends it at any step.
void task(platform::HandshakeListener listener, std::shared_ptr<platform::Interrupter> interrupter, PidReceiver pid,
          VerdictSender verdict, std::chrono::seconds timeout, const runtime::CancelToken& cancel);

// The exchange: one connection, the started process id, the peer's own id
// compared with it, the mode byte out, one byte in that must be the
// acknowledgement. Any failure is "GAME_GUARD".
Result<void> serve(platform::HandshakeListener& listener, PidReceiver& pid, platform::SteadyDeadline deadline,
                   const runtime::CancelToken& cancel);

}  // namespace marlin::guard
