#include "core/runtime/cancel_token.hpp"

#include <optional>
#include <stop_token>
#include <utility>

namespace marlin::runtime {

struct CancelToken::State {
    // Cancels the child when the parent is cancelled. It holds only the
    // child's stop state, not the child's CancelToken state, so the child
    // can still be destroyed (which unregisters this from the parent).
    struct ForwardToChild {
        std::stop_source child;
        void operator()() noexcept { child.request_stop(); }
    };

    std::stop_source source;
    std::optional<std::stop_callback<ForwardToChild>> parent_link;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

CancelToken::CancelToken(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}

CancelToken CancelToken::none() noexcept { return CancelToken(std::shared_ptr<State>{}); }

void CancelToken::cancel() noexcept {
    if (state_) state_->source.request_stop();
}

bool CancelToken::is_cancelled() const noexcept { return state_ && state_->source.stop_requested(); }

CancelToken CancelToken::child() const {
    CancelToken child;
    if (state_) {
        child.state_->parent_link.emplace(state_->source.get_token(), State::ForwardToChild{child.state_->source});
    }
    return child;
}

Registration CancelToken::on_cancel(std::function<void()> callback) const {
    if (!state_) return Registration{};
    using Callback = std::stop_callback<std::function<void()>>;
    return Registration(std::make_shared<Callback>(state_->source.get_token(), std::move(callback)));
}

}  // namespace marlin::runtime
