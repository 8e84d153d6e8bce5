/*
 * Checks the JSON activity built from a configuration and a launcher state, down to its exact
 * bytes, and the URL rule behind its button. The state picks the texts and whether a start time
 * appears; the play URL decides whether there is a button at all.
 */
#include "core/presence/activity.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "core/presence/public_url.hpp"

namespace marlin::presence {
namespace {

// Only the play URL varies between tests. The id "42" does not appear in the activity, so no
// expected text below contains it.
Config config_with(std::string play_url) { return Config{"42", "l2_marlin", std::move(play_url)}; }

TEST(PresenceActivity, GoldenBytesForEachState) {
    // The expected text is joined as assets, buttons, then the part that depends on the state.
    // Keys stand in alphabetical order at every level, so a new key must be put in its sorted
    // place.
    const std::string assets = R"({"assets":{"large_image":"l2_marlin","large_text":"L2 Marlin"},)";
    const std::string button = R"("buttons":[{"label":"Play L2 Marlin","url":"https://l2marlin.example/"}],)";
    struct Case {
        PresenceState state;
        std::string rest;
    };
    const Case cases[] = {
        {{PresenceState::InLauncher}, R"("details":"Preparing for adventure","state":"In the launcher","type":0})"},
        {{PresenceState::Downloading}, R"("details":"Preparing the game","state":"Downloading game files","type":0})"},
        {{PresenceState::Updating}, R"("details":"Preparing the game","state":"Updating game files","type":0})"},
        {{PresenceState::Verifying}, R"("details":"Preparing the game","state":"Verifying game files","type":0})"},
        {{PresenceState::InGame, 1'700'000'000},
         R"("details":"Exploring the world of L2 Marlin","state":"In game","timestamps":{"start":1700000000},"type":0})"},
        // A time carried by another state is never shown.
        {{PresenceState::Verifying, 1'700'000'000},
         R"("details":"Preparing the game","state":"Verifying game files","type":0})"},
    };
    const Config config = config_with("https://l2marlin.example/");
    for (const Case& c : cases) {
        // For InGame with 1700000000, the last part carries "timestamps":{"start":1700000000}, the
        // number unchanged. The kind is printed as a number when a row fails.
        EXPECT_EQ(json::to_bytes(build_activity(config, c.state)), assets + button + c.rest) << int(c.state.kind);
    }
}

TEST(PresenceActivity, ButtonOnlyForAPublicHttpsPlayUrl) {
    const std::string refused = json::to_bytes(build_activity(config_with("http://l2marlin.example/"), {}));
    // With a refused URL the key is absent altogether, not present with an empty list.
    EXPECT_EQ(refused.find("buttons"), std::string::npos);
    EXPECT_EQ(refused.find("Join Discord"), std::string::npos);

    // The button carries the text as configured, not the parser's form.
    const std::string upper = json::to_bytes(build_activity(config_with("HTTPS://L2Marlin.Example:8443/a"), {}));
    EXPECT_NE(upper.find(R"("buttons":[{"label":"Play L2 Marlin","url":"HTTPS://L2Marlin.Example:8443/a"}])"),
              std::string::npos);
    // An accepted play URL still yields a single button.
    EXPECT_EQ(upper.find("Join Discord"), std::string::npos);
}

TEST(PresencePublicUrl, AcceptsOnlyPlainHttpsPagesOfNamedHosts) {
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        {"https://l2marlin.example/", true},
        {"https://l2marlin.example:8443/play/now", true},
        {"HTTPS://L2MARLIN.EXAMPLE/", true},
        {"https://l2marlin.example", true},
        {"http://l2marlin.example/", false},
        {"ftp://l2marlin.example/", false},
        {"l2marlin.example", false},
        {"", false},
        {"https://localhost/", false},
        {"https://LOCALHOST:8080/", false},
        {"https://127.0.0.1/", false},
        {"https://0x7f.1/", false},
        {"https://[::1]/", false},
        {"https://[2001:db8::1]/", false},
        {"https://user@l2marlin.example/", false},
        {"https://:secret@l2marlin.example/", false},
        {"https://l2marlin.example/?ref=x", false},
        {"https://l2marlin.example/?", false},
        {"https://l2marlin.example/#top", false},
        {"https://l2marlin.example/#", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_public_https_url(c.url), c.accepted) << c.url;
}

}  // namespace
}  // namespace marlin::presence
