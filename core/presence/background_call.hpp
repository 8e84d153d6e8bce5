// A blocking call (a connection attempt, a frame read) run on the blocking
// pool beside the presence worker. Its end cancels finished(), so that the
// worker's one wait on its control channel, given that token, also ends
// when the call does, and a change of the control is still seen first.
#pragma once

#include <optional>
#include <utility>

#include "core/runtime/cancel_token.hpp"
#include "core/runtime/join_handle.hpp"
#include "core/runtime/spawn.hpp"

namespace marlin::presence {

template <class T>
class BackgroundCall {
public:
    BackgroundCall() = default;

    // `fn(const CancelToken& abandon) -> T`. Cancelling `parent` also
    // cancels finished() and the abandon token.
    template <class F>
    static BackgroundCall start(F fn, const runtime::CancelToken& parent) {
        BackgroundCall call;
        call.finished_ = parent.child();
        call.handle_ = runtime::spawn_blocking(
            [fn = std::move(fn), finished = call.finished_](const runtime::CancelToken& abandon) mutable {
                const FinishSignal signal{finished};
                return fn(abandon);
            },
            parent.child());
        return call;
    }

    BackgroundCall(BackgroundCall&&) noexcept = default;
    BackgroundCall& operator=(BackgroundCall&& other) noexcept {
        if (this != &other) {
            finish();
            handle_ = std::move(other.handle_);
            finished_ = std::move(other.finished_);
        }
        return *this;
    }
    BackgroundCall(const BackgroundCall&) = delete;
    BackgroundCall& operator=(const BackgroundCall&) = delete;
    // The call may use what its starter owns, so it is never left running.
    ~BackgroundCall() { finish(); }

    const runtime::CancelToken& finished() const noexcept { return finished_; }

    // Cancels the token the call was given.
    void abandon() noexcept { handle_.abort(); }

    // Waits for the call and takes its value: none when it threw or never
    // ran, or when there is no call.
    std::optional<T> take() {
        if (!handle_.valid()) return std::nullopt;
        auto outcome = handle_.join_result();
        if (!outcome) return std::nullopt;
        return std::optional<T>(std::move(*outcome));
    }

private:
    struct FinishSignal {
        runtime::CancelToken token;
        ~FinishSignal() { token.cancel(); }
    };

    void finish() noexcept {
        if (!handle_.valid()) return;
        handle_.abort();
        handle_.wait();
        handle_ = {};
    }

    runtime::JoinHandle<T> handle_;
    runtime::CancelToken finished_ = runtime::CancelToken::none();
};

}  // namespace marlin::presence
