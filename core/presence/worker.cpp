/*
 * Runs the worker as one loop, with connecting and frame reading handed to background calls. run()
 * reads the latest control and either idles or calls attempt(), which connects and passes the
 * connection to stay_connected(); the Next value that comes back tells run() how to go on. The
 * loop waits on control_, with a background call's finished token or abort_ as the cancelling
 * token, so one wait covers both new states and finished calls. The send log and the retry delay
 * outlast a connection, while the last state sent is forgotten with it.
 */
#include "core/presence/worker.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "core/json/value.hpp"
#include "core/platform/log.hpp"
#include "core/presence/activity.hpp"
#include "core/presence/background_call.hpp"
#include "core/presence/config.hpp"
#include "core/presence/log_domain.hpp"
#include "core/presence/send_limit.hpp"

namespace marlin::presence {

namespace {

using runtime::WatchStatus;

// Disabled and stopped both come out empty, because an open connection treats them alike: clear
// the activity, then close.
std::optional<PresenceState> wanted_of(const PresenceControl& control) {
    if (!control.enabled || control.stopped) return std::nullopt;
    return control.state;
}

// An open connection with its frame read in progress. The read runs on its
// own thread and survives the worker's other wakeups until a whole frame has
// arrived, so a frame is never torn or read twice.
class Link {
public:
    Link(DiscordIpc ipc, const runtime::CancelToken& abort)
        : ipc_(std::make_unique<DiscordIpc>(std::move(ipc))), abort_(abort) {
        start_read();
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() { close(); }

    DiscordIpc& ipc() noexcept { return *ipc_; }
    const runtime::CancelToken& frame_ready() const noexcept { return reader_.finished(); }

    std::optional<Result<IpcFrame>> take_frame() { return reader_.take(); }

    void start_read() {
        // The reading thread gets a raw pointer, which stays good when members move because the
        // connection lives on the heap; close() must therefore give up the read before freeing it.
        DiscordIpc* const ipc = ipc_.get();
        reader_ = BackgroundCall<Result<IpcFrame>>::start(
            [ipc](const runtime::CancelToken&) { return ipc->read_frame(); }, abort_);
    }

    // Both directions, then the read in progress, then the socket.
    void close() noexcept {
        // stay_connected() closes explicitly and the destructor calls this again, so the second
        // call has to find nothing to do.
        if (!ipc_) return;
        ipc_->interrupt();
        reader_ = {};
        ipc_.reset();
    }

private:
    std::unique_ptr<DiscordIpc> ipc_;
    runtime::CancelToken abort_;
    BackgroundCall<Result<IpcFrame>> reader_;
};

class Worker {
public:
    Worker(runtime::WatchReceiver<PresenceControl> control, Config config, WorkerSettings& settings,
           const runtime::CancelToken& abort)
        : control_(std::move(control)),
          config_(std::move(config)),
          settings_(settings),
          clock_(*settings.clock),
          abort_(abort) {}

    void run() {
        for (;;) {
            const PresenceControl control = control_.get_and_mark_seen();
            if (control.stopped) return;
            if (!control.enabled) {
                enter(WorkerState::idle);
                if (control_.wait_changed(abort_) != WatchStatus::changed) return;
                continue;
            }
            const Next next = attempt();
            if (next == Next::end) return;
            if (next == Next::retry && !retry_wait()) return;
        }
    }

private:
    // top reads the control again without delay, retry waits first, end leaves run().
    enum class Next { top, retry, end };

    void enter(WorkerState state) {
        if (settings_.observer) settings_.observer(state);
    }

    Next attempt() {
        enter(WorkerState::connecting);
        auto call = BackgroundCall<Result<DiscordIpc>>::start(
            [this](const runtime::CancelToken& abandon) {
                return DiscordIpc::connect(config_, settings_.endpoint, abandon);
            },
            abort_);
        const WatchStatus status = control_.wait_until_change(clock_.now() + kConnectLimit, clock_, call.finished());
        // The wait watches the call's finished token, so cancelled normally means that the
        // connection attempt is over; abort_ has to be asked separately to tell an abort from a
        // result.
        if (status == WatchStatus::cancelled && !abort_.is_cancelled()) {
            auto connected = call.take();
            if (!connected || !*connected) return Next::retry;
            // Reset on connecting, so a connection lost later is retried after 5 s again, however
            // long the delay had grown.
            retry_delay_ = kFirstRetryDelay;
            return stay_connected(std::move(**connected));
        }
        // Whatever the attempt has opened is closed before anything else.
        call.abandon();
        (void)call.take();
        switch (status) {
            case WatchStatus::changed: return Next::top;
            case WatchStatus::timed_out: return Next::retry;
            case WatchStatus::closed:
            case WatchStatus::cancelled: break;
        }
        return Next::end;
    }

    Next stay_connected(DiscordIpc ipc) {
        enter(WorkerState::connected);
        Link link(std::move(ipc), abort_);
        // Starts empty for each connection, so the current state is written again after a
        // reconnect even if it has not changed.
        std::optional<PresenceState> last_sent;
        for (;;) {
            // An aborted worker sends nothing more, not even the clearing write.
            if (abort_.is_cancelled()) return Next::end;
            const auto wanted = wanted_of(control_.get_and_mark_seen());
            if (!wanted) {
                clear_activity(link.ipc());
                break;
            }
            const bool due = !last_sent || !(*last_sent == *wanted);
            // A change during the wait starts the loop over with the newest state, so states in
            // between are skipped: with A written at 0 s, B set at 1 s and C at 3 s, only C goes
            // out, at 5 s. When nothing is due there is no deadline, just a change or a frame to
            // wait for.
            const WatchStatus status =
                due ? control_.wait_until_change(next_send_time(send_log_, clock_.now()), clock_, link.frame_ready())
                    : control_.wait_changed(link.frame_ready());
            if (status == WatchStatus::changed) continue;
            if (status == WatchStatus::closed) return Next::end;
            if (status == WatchStatus::cancelled) {
                if (abort_.is_cancelled()) return Next::end;
                if (!handle_frame(link)) break;
                continue;
            }
            // A failed write still counts against the limit.
            send_log_.push_back(clock_.now());
            const json::Value activity = build_activity(config_, *wanted);
            if (!link.ipc().set_activity(&activity)) break;
            // Set only after a successful write; a failed one leaves the loop and drops the
            // connection.
            last_sent = wanted;
        }
        link.close();
        // Read afresh, since the loop ends both on a broken connection and on a disabled control:
        // the first is retried after a delay, the second goes back to run() to idle or stop.
        const PresenceControl control = control_.get_and_mark_seen();
        return control.enabled && !control.stopped ? Next::retry : Next::top;
    }

    // False when the connection must end.
    bool handle_frame(Link& link) {
        auto frame = link.take_frame();
        // The outer result is empty when the call left none, the inner one fails when the read
        // did; either ends the connection.
        if (!frame || !*frame) return false;
        switch ((*frame)->opcode) {
            case opcode::kFrame: {
                const auto error = frame_has_event((*frame)->body, "ERROR");
                // A body that cannot be examined is treated like an ERROR event; other events need
                // no answer.
                if (!error || *error) return false;
                break;
            }
            case opcode::kPing:
                if (!link.ipc().write_frame(opcode::kPong, (*frame)->body)) return false;
                break;
            default: return false;
        }
        // The next read starts only once this frame is dealt with, so one read at a time uses the
        // connection.
        link.start_read();
        return true;
    }

    // Not bound by the spacing, which is for showing states, but by the
    // window, so that toggling cannot flood Discord.
    void clear_activity(DiscordIpc& ipc) {
        const auto now = clock_.now();
        drop_expired_sends(send_log_, now);
        if (send_log_.size() >= kSendsPerWindow) return;
        // Logged like any write, so it also delays the next state: after writes at 0, 5, 10 and 15
        // s and a clearing one at 16 s, the next may start at max(20, 21), so 21 s.
        send_log_.push_back(now);
        (void)ipc.set_activity(nullptr);
    }

    // False when the worker must end.
    bool retry_wait() {
        enter(WorkerState::waiting_to_retry);
        // Fixed before the loop, so state changes while waiting neither shorten nor extend the
        // delay.
        const auto deadline = clock_.now() + retry_delay_;
        for (;;) {
            const WatchStatus status = control_.wait_until_change(deadline, clock_, abort_);
            if (status == WatchStatus::changed) {
                const PresenceControl control = control_.get_and_mark_seen();
                // A new state alone does not end the wait; disabling or stopping does, and run()
                // then acts on it.
                if (control.enabled && !control.stopped) continue;
            } else if (status != WatchStatus::timed_out) {
                return false;
            }
            // Doubled after use, which gives waits of 5, 10, 20, 30 and again 30 s.
            retry_delay_ = std::min<runtime::MonotonicClock::duration>(retry_delay_ * 2, kLongestRetryDelay);
            return true;
        }
    }

    runtime::WatchReceiver<PresenceControl> control_;
    const Config config_;
    WorkerSettings& settings_;
    const runtime::MonotonicClock& clock_;
    const runtime::CancelToken& abort_;
    // Kept here and not in Link, so that reconnecting does not reset the limit.
    SendLog send_log_;
    runtime::MonotonicClock::duration retry_delay_ = kFirstRetryDelay;
};

}  // namespace

void run_worker(runtime::WatchReceiver<PresenceControl> control, WorkerSettings settings,
                const runtime::CancelToken& abort) {
    const auto tell = [&settings](WorkerState state) {
        if (settings.observer) settings.observer(state);
    };
    tell(WorkerState::starting);
    try {
        auto config = Config::deserialize(settings.config_text);
        if (!config) {
            platform::log::error(kLogDomain, "Invalid public Discord configuration");
        } else if (parse_application_id(config->applicationId)) {
            // The worker is a temporary that borrows settings and abort, and it is gone before the
            // ended state is reported.
            Worker(std::move(control), std::move(*config), settings, abort).run();
        }
        // Without a usable application identifier (a build that names
        // none, such as "0") presence simply stays off.
    } catch (...) {
        platform::log::caught(kLogDomain, "presence worker");
    }
    tell(WorkerState::ended);
}

}  // namespace marlin::presence
