// The route of every call from a page: read the message, check the caller's
// grant, then answer the framework's own commands (event subscriptions and
// window controls) here and hand the program's commands to the dispatcher.
// Every call gets exactly one answer, delivered on the window's thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/config/permissions.hpp"
#include "core/framework/access_check.hpp"
#include "core/framework/event_hub.hpp"
#include "core/framework/invocation.hpp"

namespace marlin::framework {

// The framework's refusals of a call whose argument cannot be read, and of
// one whose command needs a service that is not there: plain texts that
// name the argument (or parameter) and the command.
std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view why);
std::string missing_service_text(std::string_view command, std::string_view parameter);

// The window commands of one window; called on the window's thread.
class WindowControls {
public:
    virtual ~WindowControls() = default;
    virtual void close() = 0;
    virtual void minimize() = 0;
    // Starts moving the window with the pointer button last pressed in it.
    virtual void start_dragging() = 0;
};

class CommandBridge {
public:
    // All references must outlive the bridge.
    CommandBridge(const config::Authority& authority, Dispatcher& dispatcher, EventHub& events,
                  std::shared_ptr<runtime::Executor> executor);

    void attach_window(std::string label, WindowControls* controls);
    void detach_window(std::string_view label);

    // One message from a page, on the window's thread. `sink` gets the answer.
    void receive(const Caller& caller, std::string_view message, AnswerSink sink);

private:
    void run_framework_command(const Caller& caller, const std::string& command, const json::Value& args,
                               Responder& responder);

    const config::Authority& authority_;
    Dispatcher& dispatcher_;
    EventHub& events_;
    std::shared_ptr<runtime::Executor> executor_;
    std::map<std::string, WindowControls*, std::less<>> windows_;
};

}  // namespace marlin::framework
