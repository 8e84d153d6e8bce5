// An in-memory credential store whose operations can be made to fail.
#pragma once

#include <mutex>
#include <optional>

#include "core/platform/credential_store.hpp"

namespace marlin::test_support {

class FakeCredentialStore final : public platform::CredentialStore {
public:
    Result<std::optional<models::SecretText>> load() override;
    Result<void> save(const models::SecretText& secret) override;
    Result<void> remove() override;

    // While set, the operation fails with ErrorRecord::credential_storage()
    // and changes nothing.
    void fail_load(bool fail = true);
    void fail_save(bool fail = true);
    void fail_remove(bool fail = true);

    // What is stored now, and what a test puts there directly.
    std::optional<models::SecretText> stored() const;
    void set_stored(std::optional<models::SecretText> secret);

    // Calls so far, failed ones included.
    int load_calls() const;
    int save_calls() const;
    int remove_calls() const;

private:
    mutable std::mutex mutex_;
    std::optional<models::SecretText> stored_;
    bool fail_load_ = false;
    bool fail_save_ = false;
    bool fail_remove_ = false;
    int load_calls_ = 0;
    int save_calls_ = 0;
    int remove_calls_ = 0;
};

}  // namespace marlin::test_support
