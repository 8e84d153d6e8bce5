// The store of the remembered session: one secret text (the refresh token)
// kept by the system between runs.
#pragma once

#include <optional>

#include "core/models/error_record.hpp"
#include "core/models/secret_text.hpp"

namespace marlin::platform {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The stored secret; none when nothing is stored.
    virtual Result<std::optional<models::SecretText>> load() = 0;
    // Creates or replaces the stored secret.
    virtual Result<void> save(const models::SecretText& secret) = 0;
    // Removes the stored secret; nothing stored counts as removed. (The
    // store's "delete"; that word is taken by the language.)
    virtual Result<void> remove() = 0;
};

}  // namespace marlin::platform
