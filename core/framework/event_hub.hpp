// Events from the core to their listeners: the page's subscriptions (made
// through the bridge's listen and unlisten) and listeners inside the core.
// Emitting works from any thread and never waits: the event is posted to
// the window's thread and delivered there; an event nobody listens to is
// dropped, nothing is kept for later listeners.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/runtime/executor.hpp"

namespace marlin::framework {

// Where the page's subscriptions are served; called on the window's thread.
class PageEvents {
public:
    virtual ~PageEvents() = default;
    // The payload is one serialised JSON value, handed on as data.
    virtual void deliver(std::string_view event, std::string_view payload_json) = 0;
};

// Letters, digits, "-", "/", ":" and "_"; at least one character.
bool is_valid_event_name(std::string_view name) noexcept;

class EventHub {
public:
    using CoreListener = std::function<void(std::string_view payload_json)>;

    explicit EventHub(std::shared_ptr<runtime::Executor> executor);
    ~EventHub();
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // Any thread. False (and nothing sent) for an invalid event name.
    bool emit(std::string_view event, std::string payload_json);

    // The rest on the window's thread only.
    void attach_page(PageEvents* page);
    // A page subscription, by the page's own handler number.
    void listen_page(std::string event, std::uint64_t handler);
    void unlisten_page(std::string_view event, std::uint64_t handler);
    // A new document has no subscriptions.
    void clear_page();
    std::uint64_t listen(std::string event, CoreListener listener);
    void unlisten(std::uint64_t id);

    struct State;

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<runtime::Executor> executor_;
};

}  // namespace marlin::framework
