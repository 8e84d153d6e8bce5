/*
 * Turns a presence state and the configuration into the JSON activity in one pass. The kind picks
 * two fixed text lines, the candidate buttons go through is_public_https_url, and the members are
 * set in ascending key order, with buttons and timestamps left out when they do not apply.
 */
#include "core/presence/activity.hpp"

#include <array>
#include <string_view>

#include "core/presence/public_url.hpp"

namespace marlin::presence {

namespace {

struct Lines {
    std::string_view details;
    std::string_view state;
};

Lines lines_for(PresenceState::Kind kind) {
    switch (kind) {
        // Leaves the switch for the shared return below it, so a value outside the enumeration
        // also gets the launcher lines.
        case PresenceState::InLauncher: break;
        case PresenceState::Downloading: return {"Preparing the game", "Downloading game files"};
        case PresenceState::Updating: return {"Preparing the game", "Updating game files"};
        case PresenceState::Verifying: return {"Preparing the game", "Verifying game files"};
        case PresenceState::InGame: return {"Exploring the world of L2 Marlin", "In game"};
    }
    return {"Preparing for adventure", "In the launcher"};
}

// Views only: the labels are literals and the play address stays owned by the Config, which must
// outlive the candidates.
struct Button {
    std::string_view label;
    std::string_view url;
};

}  // namespace

json::Value build_activity(const Config& config, const PresenceState& state) {
    // The Discord invitation has no address of its own, so the filter
    // always drops it; it stays a candidate for the day it gets one.
    const std::array<Button, 2> candidates{{{"Play L2 Marlin", config.playUrl}, {"Join Discord", ""}}};
    const Lines lines = lines_for(state.kind);

    json::Value activity = json::Value::object();
    json::Value assets = json::Value::object();
    assets.set("large_image", json::Value(config.largeImage));
    assets.set("large_text", json::Value("L2 Marlin"));
    activity.set("assets", std::move(assets));

    json::Value buttons = json::Value::array();
    for (const Button& button : candidates) {
        if (!is_public_https_url(button.url)) continue;
        json::Value entry = json::Value::object();
        entry.set("label", json::Value(button.label));
        entry.set("url", json::Value(button.url));
        buttons.push_back(std::move(entry));
    }
    // With no accepted button the key is absent altogether, rather than present with an empty
    // array.
    if (buttons.size() > 0) activity.set("buttons", std::move(buttons));

    activity.set("details", json::Value(lines.details));
    activity.set("state", json::Value(lines.state));
    // Only InGame gives `started` a meaning: {InGame, 5000} yields a start of 5000, while Updating
    // yields no "timestamps" member at all.
    if (state.kind == PresenceState::InGame) {
        json::Value timestamps = json::Value::object();
        timestamps.set("start", json::Value(state.started));
        activity.set("timestamps", std::move(timestamps));
    }
    activity.set("type", json::Value(0));
    return activity;
}

}  // namespace marlin::presence
