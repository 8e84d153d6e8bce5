// The data behind the session's one lock.
#pragma once

#include <optional>

#include "core/models/account_records.hpp"
#include "core/models/secret_text.hpp"
#include "core/runtime/monotonic_clock.hpp"

namespace marlin::session {

// A second-factor challenge between a sign-in and its completion.
struct PendingChallenge {
    // A token text; wiped when dropped.
    models::SecretText challengeId;
    // From this instant on the challenge is dead.
    runtime::MonotonicClock::time_point expiry;
    // The choice of the sign-in that created it.
    bool remember = false;
};

struct SessionState {
    // None when signed out. Dropping or replacing the pair wipes both tokens.
    std::optional<models::TokenPair> tokens;
    // From this instant on the access token counts as expired; meaningful
    // only while `tokens` is present.
    runtime::MonotonicClock::time_point accessExpiry{};
    // Whether new refresh tokens of this session go to the credential store.
    bool remember = false;
    std::optional<PendingChallenge> challenge;
    // The expiry callback already ran in this episode.
    bool expiredNotified = false;
};

}  // namespace marlin::session
