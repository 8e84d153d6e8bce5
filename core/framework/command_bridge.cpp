/*
 * Takes a page's message from its text to its answer. receive parses it, checks the caller's
 * access, then sends names that begin with "plugin:" to run_framework_command and the rest to the
 * dispatcher. Event commands end in the event hub, window commands in the controls attached under
 * the caller's label. The window map has no lock, so attaching, detaching and receiving belong on
 * one thread.
 */
#include "core/framework/command_bridge.hpp"

#include "core/framework/log_domain.hpp"
#include "core/framework/page_message.hpp"
#include "core/platform/log.hpp"

namespace marlin::framework {

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view why) {
    return "invalid argument \"" + std::string(key) + "\" of " + std::string(command) + ": " + std::string(why);
}

std::string missing_service_text(std::string_view command, std::string_view parameter) {
    return "missing service \"" + std::string(parameter) + "\" of " + std::string(command);
}

CommandBridge::CommandBridge(const config::Authority& authority, Dispatcher& dispatcher, EventHub& events,
                             std::shared_ptr<runtime::Executor> executor)
    : authority_(authority), dispatcher_(dispatcher), events_(events), executor_(std::move(executor)) {}

// The map does not own `controls`: detach the window before they are destroyed. Attaching a label
// again replaces its earlier entry.
void CommandBridge::attach_window(std::string label, WindowControls* controls) {
    windows_[std::move(label)] = controls;
}

void CommandBridge::detach_window(std::string_view label) {
    if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

void CommandBridge::receive(const Caller& caller, std::string_view message, AnswerSink sink) {
    auto call = read_page_message(message);
    if (!call) {
        // No command name could be read, so this responder is given an empty one.
        Responder(std::string(), std::move(sink), executor_).refuse(std::move(call.error()));
        return;
    }
    Responder responder(call->command, std::move(sink), executor_);
    // The check comes before the split by prefix, so the framework's commands pass through it just
    // as the program's do.
    if (auto refusal = check_access(authority_, call->command, caller)) {
        responder.refuse(std::move(*refusal));
        return;
    }
    // Names with this prefix are settled here and do not reach the dispatcher, even when they are
    // unknown.
    if (call->command.starts_with("plugin:")) {
        run_framework_command(caller, call->command, call->args, responder);
        return;
    }

    // The responder moves into the invocation, so from here on an answer must go through
    // invocation.responder.
    Invocation invocation{call->command, std::move(call->args), std::move(responder)};
    bool handled = false;
    // An exception from a handler stops here: it is logged, and the page is told only that the
    // command failed.
    try {
        handled = dispatcher_.invoke(invocation);
    } catch (...) {
        platform::log::caught(kLogDomain, "a command handler failed");
        invocation.responder.refuse("Command " + invocation.command + " failed");
        return;
    }
    // False means that nobody took the command, so the page is still owed an answer.
    if (!handled) invocation.responder.refuse(not_found_text(invocation.command));
}

void CommandBridge::run_framework_command(const Caller& caller, const std::string& command, const json::Value& args,
                                          Responder& responder) {
    if (command == "plugin:event|listen" || command == "plugin:event|unlisten") {
        const bool listen = command == "plugin:event|listen";
        const json::Value* event = args.find("event");
        if (event == nullptr || !event->is_string() || !is_valid_event_name(std::string_view(*event->get_string()))) {
            responder.refuse(invalid_argument_text(command, "event", "expected a valid event name"));
            return;
        }
        // The same number has two keys: a handler subscribed with "handler" 7 is answered with 7
        // and later removed with "eventId" 7.
        const char* id_key = listen ? "handler" : "eventId";
        const json::Value* id = args.find(id_key);
        if (id == nullptr || !id->get_uint64()) {
            responder.refuse(invalid_argument_text(command, id_key, "expected a non-negative integer"));
            return;
        }
        const std::string name(std::string_view(*event->get_string()));
        if (listen) {
            events_.listen_page(name, *id->get_uint64());
            responder.resolve(std::to_string(*id->get_uint64()));
        } else {
            events_.unlisten_page(name, *id->get_uint64());
            responder.resolve("null");
        }
        return;
    }

    // The window comes from the caller's label and not from the arguments, so a call cannot name
    // another window.
    const auto window = windows_.find(caller.window_label);
    if (command.starts_with("plugin:window|") && window != windows_.end() && window->second != nullptr) {
        if (command == "plugin:window|close") {
            window->second->close();
        } else if (command == "plugin:window|minimize") {
            window->second->minimize();
        } else if (command == "plugin:window|start_dragging") {
            window->second->start_dragging();
        } else {
            responder.refuse(not_found_text(command));
            return;
        }
        responder.resolve("null");
        return;
    }
    // Also reached by a window command whose caller has no controls attached.
    responder.refuse(not_found_text(command));
}

}  // namespace marlin::framework
