#include "core/framework/invocation.hpp"

#include <atomic>
#include <utility>

#include "core/json/writer.hpp"
#include "core/text/wipe.hpp"

namespace marlin::framework {

struct Responder::State {
    std::string command;
    AnswerSink sink;
    std::shared_ptr<runtime::Executor> executor;
    std::atomic<bool> answered{false};
};

Responder::Responder(std::string command, AnswerSink sink, std::shared_ptr<runtime::Executor> executor)
    : state_(std::make_shared<State>()) {
    state_->command = std::move(command);
    state_->sink = std::move(sink);
    state_->executor = std::move(executor);
}

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        Responder old(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

Responder::~Responder() {
    if (state_ && !state_->answered.load()) {
        try {
            refuse("Command " + state_->command + " ended without an answer");
        } catch (...) {
            // Out of memory while answering: the page's call stays pending.
        }
    }
}

bool Responder::settle(Answer answer) {
    if (!state_ || state_->answered.exchange(true)) {
        // A late answer's text goes nowhere; it may still hold what the
        // call was about.
        wipe_text(answer.body);
        return false;
    }
    // The sink runs on the executor's thread, never on the caller's stack,
    // and is dropped there: what it holds may belong to that thread, while
    // the state may be let go of last by a task that still holds its call.
    state_->executor->post([state = state_, answer = std::move(answer)]() mutable {
        const AnswerSink sink = std::exchange(state->sink, nullptr);
        sink(std::move(answer));
    });
    return true;
}

bool Responder::resolve(std::string result_json) { return settle({Answer::Kind::resolved, std::move(result_json)}); }

bool Responder::reject(const ErrorRecord& error) {
    std::string body;
    json::Writer writer(body);
    error.serialize(writer);
    return settle({Answer::Kind::rejected, std::move(body)});
}

bool Responder::refuse(std::string text) { return settle({Answer::Kind::refused, std::move(text)}); }

bool Responder::answered() const noexcept { return !state_ || state_->answered.load(); }

const std::string& Responder::command() const noexcept {
    static const std::string kNone;
    return state_ ? state_->command : kNone;
}

}  // namespace marlin::framework
