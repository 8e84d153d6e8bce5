/*
 * Runs the handshake that lets a started client prove it is the expected process. start opens the
 * socket and spawns a task, and the caller keeps a GuardSession holding the opposite ends of two
 * one-shot channels. confirm sends the process id down one channel and waits on the other for the
 * verdict that serve reaches over the socket. The order is start, then confirm once, then release,
 * which the destructor also calls.
 */
#include "core/game/guard/guard.hpp"

#include <string>
#include <utility>

#include "core/game/guard/guard_protocol.hpp"
#include "core/game/guard/guard_token.hpp"
#include "core/game/guard/log_domain.hpp"
#include "core/platform/log.hpp"
#include "core/runtime/spawn.hpp"

namespace marlin::guard {

namespace {

// Each refusal ends in the same error code, so the reason is found only in the log. The callers
// pass fixed texts, which keeps the token and process ids out of it.
models::Unexpected refuse(std::string_view why) noexcept {
    platform::log::warning(kLogDomain, why);
    return models::fail(Code::GAME_GUARD);
}

}  // namespace

GuardSession::GuardSession(std::optional<PidSender> pid, VerdictReceiver verdict, models::SecretText token,
                           std::chrono::seconds timeout, std::filesystem::path socket_path,
                           runtime::JoinHandle<void> task) noexcept
    : pid_(std::move(pid)),
      verdict_(std::move(verdict)),
      token_(std::move(token)),
      timeout_(timeout),
      socket_path_(std::move(socket_path)),
      task_(std::move(task)) {}

void GuardSession::release() noexcept {
    pid_.reset();
    verdict_.reset();
    if (task_.valid()) {
        task_.abort();
        // The task owns the socket; once it has ended, the socket is gone.
        task_.wait();
        // An empty handle takes the place of the finished one, so the destructor's release after
        // an explicit one skips this block.
        task_ = runtime::JoinHandle<void>();
    }
}

Result<GuardSession> start(const GuardSettings& settings, platform::RandomSource& random) {
    auto token = new_token(random);
    if (!token) return std::unexpected(token.error());
    try {
        if (settings.runtime_folder.empty()) return refuse("no runtime folder for the guard socket");
        auto interrupter = platform::Interrupter::create();
        if (!interrupter) return refuse("guard wake-up could not be made");
        std::string name(kSocketPrefix);
        // The name is the 14-character prefix plus 64 token digits, 78 characters in all.
        name.append(token->view());
        auto listener = platform::HandshakeListener::create(settings.runtime_folder, kSocketFolder, name, *interrupter);
        // The name contains the token, so this copy is wiped before the result is looked at, on
        // success and failure alike.
        wipe_text(name);
        if (!listener) {
            return refuse(listener.error().kind == platform::ErrorKind::already_exists
                              ? "guard socket name already taken"
                              : "guard socket could not be opened");
        }
        // Read the path now, because the listener moves into the task below.
        std::filesystem::path path = listener->path();
        auto [pid_sender, pid_receiver] = runtime::Oneshot<std::uint32_t>::channel();
        auto [verdict_sender, verdict_receiver] = runtime::Oneshot<Result<void>>::channel();
        // The task takes over the listener, the id's receiver and the verdict's sender. The lambda
        // is mutable because it moves its captures on.
        auto handle = runtime::spawn([listener = std::move(*listener), interrupter = std::move(*interrupter),
                                      pid = std::move(pid_receiver), verdict = std::move(verdict_sender),
                                      timeout = settings.timeout](const runtime::CancelToken& cancel) mutable {
            task(std::move(listener), std::move(interrupter), std::move(pid), std::move(verdict), timeout, cancel);
        });
        return GuardSession(std::move(pid_sender), std::move(verdict_receiver), std::move(*token), settings.timeout,
                            std::move(path), std::move(handle));
    } catch (...) {
        platform::log::caught(kLogDomain, "guard start");
        return models::fail(Code::GAME_GUARD);
    }
}

Result<void> confirm(GuardSession& session, std::uint32_t pid) {
    if (!session.pid_ || !session.verdict_) return refuse("guard process id already handed over");
    // The sender leaves the session before sending, so a failed send uses up the session's one
    // attempt too.
    PidSender sender = std::move(*session.pid_);
    session.pid_.reset();
    if (!sender.send(pid)) return refuse("guard task gone before the process id");
    auto verdict = session.verdict_->recv_for(session.timeout_);
    if (!verdict) return refuse("no guard verdict in time");
    // A failed verdict was already logged by serve, so it is passed on as it is.
    return *verdict;
}

void task(platform::HandshakeListener listener, std::shared_ptr<platform::Interrupter> interrupter, PidReceiver pid,
          VerdictSender verdict, std::chrono::seconds timeout, const runtime::CancelToken& cancel) {
    // With the default time-out the task gives up 660 seconds after its first run, while confirm
    // waits 600 seconds from its own call.
    const auto deadline = std::chrono::steady_clock::now() + timeout + kTaskGrace;
    Result<void> outcome = models::fail(Code::GAME_GUARD);
    {
        // Ends the socket waits as soon as the session is released.
        const auto wake = cancel.on_cancel([&interrupter] { interrupter->trigger(); });
        outcome = serve(listener, pid, deadline, cancel);
    }
    // The verdict goes out before the socket closes, so confirm may return while the socket is
    // still open; release waits for the rest.
    verdict.send(outcome);
    listener.close();
}

Result<void> serve(platform::HandshakeListener& listener, PidReceiver& pid, platform::SteadyDeadline deadline,
                   const runtime::CancelToken& cancel) {
    platform::HandshakeStream stream;
    if (listener.accept(stream, deadline) != platform::IoStatus::done) return refuse("no guard connection");

    // The accept may have used up part of the deadline. With 660 seconds at first and a connection
    // after 20, 640 remain for the id; a deadline already passed gives zero, not a negative wait.
    const auto now = std::chrono::steady_clock::now();
    const auto left = deadline > now ? deadline - now : std::chrono::steady_clock::duration::zero();
    // This wait is on a channel, which the interrupter does not wake, so it takes the cancel token
    // itself.
    const auto started = pid.recv_for(left, runtime::real_monotonic_clock(), cancel);
    if (!started) return refuse("no started process id for the guard");

    const auto peer = stream.peer_pid();
    // An unreadable peer id is refused like a wrong one, before a byte is sent. Only one
    // connection is accepted, so a wrong peer ends the exchange.
    if (!peer || *peer != *started) return refuse("guard peer is not the started process");

    if (stream.write_byte(kModeNoPayload, deadline) != platform::IoStatus::done) {
        return refuse("guard mode byte not sent");
    }
    std::uint8_t answer = 0;
    if (stream.read_byte(answer, deadline) != platform::IoStatus::done) return refuse("no guard acknowledgement");
    if (answer != kAcknowledgement) return refuse("wrong guard acknowledgement");
    return {};
}

}  // namespace marlin::guard
