// One call of a command from the page, as the bridge hands it to the
// command dispatcher: the name, the JSON arguments and a responder that
// settles the call exactly once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/models/error_record.hpp"
#include "core/runtime/executor.hpp"

namespace marlin::framework {

struct Answer {
    enum class Kind {
        resolved,  // body: the result as JSON
        rejected,  // body: the value the command rejected with, as JSON (an error record)
        refused,   // body: the framework's refusal, a plain text
    };
    Kind kind = Kind::refused;
    std::string body;
    friend bool operator==(const Answer&, const Answer&) = default;
};

// Receives the answer on the executor's thread (the window's main thread),
// and is dropped there once it has run.
using AnswerSink = std::function<void(Answer)>;

// Move-only; may be used and dropped on any thread. The first answer wins
// and is posted to the executor; later ones are ignored. A responder dropped
// without an answer (a task that ended early, a handler that threw) answers
// with the refusal "Command NAME ended without an answer".
class Responder {
public:
    Responder() = default;
    Responder(std::string command, AnswerSink sink, std::shared_ptr<runtime::Executor> executor);
    Responder(Responder&&) noexcept = default;
    Responder& operator=(Responder&& other) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    // Each returns false when the call was answered already.
    bool resolve(std::string result_json);
    bool reject(const ErrorRecord& error);
    bool refuse(std::string text);

    bool answered() const noexcept;
    const std::string& command() const noexcept;

private:
    struct State;
    bool settle(Answer answer);
    std::shared_ptr<State> state_;
};

struct Invocation {
    std::string command;
    json::Value args;  // always an object
    Responder responder;
};

// What the application's command table implements.
class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    // Returns whether the name is one of the program's commands. A handled
    // invocation is answered through its responder, at once or later from a
    // task (the responder may be moved out); an unhandled one is left as it
    // is and the bridge answers "Command NAME not found".
    virtual bool invoke(Invocation& invocation) = 0;
};

}  // namespace marlin::framework
