// The remembered session kept in the user's keyring through the Secret
// Service (D-Bus), never in a plain file.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/error_record.hpp"
#include "core/models/secret_text.hpp"
#include "core/platform/credential_store.hpp"

namespace marlin::platform {

// One keyring item, fixed when the store is opened: its attributes are
// {"service": service, "user": user} under the schema
// "com.l2marlin.launcher.Credential", and only they find it, whatever its
// label. The label is what a person sees in the desktop's password
// manager: asked of the store's label text at each save, so it is in the
// launcher's language of that moment. The secret is kept as UTF-8 text
// ("text/plain").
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

    // The item's label at a save. A text that is empty or not UTF-8 (the
    // bus cannot carry it) gives the service text instead.
    using LabelText = std::function<std::string()>;

    // Prepares the identity; touches nothing in the keyring. Fails when
    // either text is empty, not UTF-8 or holds a NUL (a keyring attribute
    // cannot hold it). Without a label text the label is the service text.
    static Result<SecretServiceCredentialStore> open(std::string_view service, std::string_view user,
                                                     LabelText label = {},
                                                     std::chrono::milliseconds timeout = kDefaultTimeout);

    // A stored secret that is not UTF-8 fails.
    Result<std::optional<models::SecretText>> load() override;
    // Fails when the secret is not UTF-8.
    Result<void> save(const models::SecretText& secret) override;
    Result<void> remove() override;

    const std::string& service() const noexcept { return service_; }
    const std::string& user() const noexcept { return user_; }
    // The label a save made now would give the item.
    std::string label() const;

private:
    SecretServiceCredentialStore(std::string service, std::string user, LabelText label,
                                 std::chrono::milliseconds timeout);

    std::string service_;
    std::string user_;
    LabelText label_;
    std::chrono::milliseconds timeout_;
};

}  // namespace marlin::platform
