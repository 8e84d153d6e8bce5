// The remembered session kept in the user's keyring through the Secret
// Service (D-Bus), never in a plain file.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/error_record.hpp"
#include "core/models/secret_text.hpp"
#include "core/platform/credential_store.hpp"

namespace marlin::platform {

// One keyring item, fixed when the store is opened: its attributes are
// {"service": service, "user": user} under the schema
// "com.l2marlin.launcher.Credential", its label is user + "." + service.
// The secret is kept as UTF-8 text ("text/plain").
//
// The store never asks the user anything: no unlock or password prompt is
// ever shown. With no Secret Service reachable (no session bus, no
// keyring) nothing can be stored: load finds nothing, remove succeeds and
// save fails. A locked item counts as unreachable for load; a locked or
// missing default collection makes save fail. Every call is bounded by the
// store's time-out. Every failure is ErrorRecord::credential_storage().
class SecretServiceCredentialStore final : public CredentialStore {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{10'000};

    // Prepares the identity; touches nothing in the keyring. Fails when
    // either text is empty, not UTF-8 or holds a NUL (a keyring attribute
    // cannot hold it).
    static Result<SecretServiceCredentialStore> open(std::string_view service, std::string_view user,
                                                    std::chrono::milliseconds timeout = kDefaultTimeout);

    // A stored secret that is not UTF-8 fails.
    Result<std::optional<models::SecretText>> load() override;
    // Fails when the secret is not UTF-8.
    Result<void> save(const models::SecretText& secret) override;
    Result<void> remove() override;

    const std::string& service() const noexcept { return service_; }
    const std::string& user() const noexcept { return user_; }
    // user + "." + service, the item's label.
    const std::string& label() const noexcept { return label_; }

private:
    SecretServiceCredentialStore(std::string service, std::string user, std::chrono::milliseconds timeout);

    std::string service_;
    std::string user_;
    std::string label_;
    std::chrono::milliseconds timeout_;
};

}  // namespace marlin::platform
