/*
 * Keeps one optional secret in memory behind a mutex, so a test can script failures and read
 * results while another thread uses the store. Load, save and remove each count the call first,
 * then either fail without touching the secret or do their work, all under one lock.
 */
#include "fake_credential_store.hpp"

#include <utility>

namespace marlin::test_support {

Result<std::optional<models::SecretText>> FakeCredentialStore::load() {
    std::lock_guard lock(mutex_);
    ++load_calls_;
    if (fail_load_) return models::fail(ErrorRecord::credential_storage());
    // An empty store is a success that holds no secret, which a caller can tell apart from a
    // failed load.
    return stored_;
}

Result<void> FakeCredentialStore::save(const models::SecretText& secret) {
    std::lock_guard lock(mutex_);
    ++save_calls_;
    if (fail_save_) return models::fail(ErrorRecord::credential_storage());
    stored_ = secret;
    return {};
}

Result<void> FakeCredentialStore::remove() {
    std::lock_guard lock(mutex_);
    ++remove_calls_;
    if (fail_remove_) return models::fail(ErrorRecord::credential_storage());
    // Removing when nothing is stored succeeds as well.
    stored_.reset();
    return {};
}

void FakeCredentialStore::fail_load(bool fail) {
    std::lock_guard lock(mutex_);
    fail_load_ = fail;
}
void FakeCredentialStore::fail_save(bool fail) {
    std::lock_guard lock(mutex_);
    fail_save_ = fail;
}
void FakeCredentialStore::fail_remove(bool fail) {
    std::lock_guard lock(mutex_);
    fail_remove_ = fail;
}

std::optional<models::SecretText> FakeCredentialStore::stored() const {
    std::lock_guard lock(mutex_);
    return stored_;
}
void FakeCredentialStore::set_stored(std::optional<models::SecretText> secret) {
    std::lock_guard lock(mutex_);
    stored_ = std::move(secret);
}

int FakeCredentialStore::load_calls() const {
    std::lock_guard lock(mutex_);
    return load_calls_;
}
int FakeCredentialStore::save_calls() const {
    std::lock_guard lock(mutex_);
    return save_calls_;
}
int FakeCredentialStore::remove_calls() const {
    std::lock_guard lock(mutex_);
    return remove_calls_;
}

}  // namespace marlin::test_support
