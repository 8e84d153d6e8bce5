/*
 * Passes named events to core listeners and to the page. emit only checks the name and posts a
 * task; when the executor runs it, State::deliver calls the matching core listeners in order of
 * their ids and then the page. The other methods change the same state directly and without a
 * lock, so they belong on the thread that runs those tasks.
 */
#include "core/framework/event_hub.hpp"

#include <map>
#include <set>
#include <utility>

#include "core/framework/log_domain.hpp"
#include "core/platform/log.hpp"

namespace marlin::framework {

struct EventHub::State {
    PageEvents* page = nullptr;
    // Sorted by name and then handler, so one search tells whether an event is wanted; a repeated
    // pair is kept once.
    std::set<std::pair<std::string, std::uint64_t>, std::less<>> page_listeners;
    std::map<std::uint64_t, std::pair<std::string, CoreListener>> core_listeners;
    std::uint64_t next_core_id = 1;

    void deliver(const std::string& event, const std::string& payload) {
        // A listener may unlisten itself or others, or listen anew, while it runs.
        for (auto it = core_listeners.begin(); it != core_listeners.end();) {
            const std::uint64_t id = it->first;
            if (it->second.first == event) {
                // The copy keeps the function alive if the listener removes itself while it runs.
                const CoreListener listener = it->second.second;
                try {
                    listener(payload);
                } catch (...) {
                    platform::log::caught(kLogDomain, "an event listener failed");
                }
            }
            // The search starts again from the id because the entry may be gone. If listener 2 of
            // 3 removes itself and 3, this yields the end; one added meanwhile has a higher id and
            // is still reached.
            it = core_listeners.upper_bound(id);
        }
        // 0 is the lowest handler number, so this finds the event's first pair. The page is told
        // once, however many handlers it has.
        const auto first = page_listeners.lower_bound(std::pair<std::string, std::uint64_t>(event, 0));
        if (page != nullptr && first != page_listeners.end() && first->first == event) page->deliver(event, payload);
    }
};

bool is_valid_event_name(std::string_view name) noexcept {
    if (name.empty()) return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

EventHub::EventHub(std::shared_ptr<runtime::Executor> executor)
    : state_(std::make_shared<State>()), executor_(std::move(executor)) {}

// Queued tasks share the state and may outlive the hub; without this they could call a page that
// is gone.
EventHub::~EventHub() { state_->page = nullptr; }

bool EventHub::emit(std::string_view event, std::string payload_json) {
    if (!is_valid_event_name(event)) return false;
    // The task owns copies, since the caller's view may be gone when it runs.
    executor_->post([state = state_, name = std::string(event), payload = std::move(payload_json)] {
        state->deliver(name, payload);
    });
    return true;
}

void EventHub::attach_page(PageEvents* page) { state_->page = page; }

void EventHub::listen_page(std::string event, std::uint64_t handler) {
    state_->page_listeners.emplace(std::move(event), handler);
}

void EventHub::unlisten_page(std::string_view event, std::uint64_t handler) {
    state_->page_listeners.erase(std::pair<std::string, std::uint64_t>(std::string(event), handler));
}

void EventHub::clear_page() { state_->page_listeners.clear(); }

std::uint64_t EventHub::listen(std::string event, CoreListener listener) {
    // Ids are not reused, so an old id cannot remove a newer listener.
    const std::uint64_t id = state_->next_core_id++;
    state_->core_listeners.emplace(id, std::pair(std::move(event), std::move(listener)));
    return id;
}

void EventHub::unlisten(std::uint64_t id) { state_->core_listeners.erase(id); }

}  // namespace marlin::framework
