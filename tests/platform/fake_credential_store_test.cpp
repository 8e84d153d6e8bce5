/*
 * Drives the fake store through the CredentialStore interface while its switches make operations
 * fail, then turns the load and remove failures off again. A failed call must report
 * credential_storage and leave the saved secret as it was.
 */
#include "support/fake_credential_store.hpp"

#include <gtest/gtest.h>

namespace marlin::test_support {
namespace {

using models::SecretText;

TEST(FakeCredentialStore, FailingOperationsChangeNothing) {
    FakeCredentialStore store;
    platform::CredentialStore& as_store = store;
    ASSERT_TRUE(as_store.save(SecretText("kept")).has_value());

    store.fail_save();
    EXPECT_EQ(as_store.save(SecretText("lost")).error(), ErrorRecord::credential_storage());
    store.fail_remove();
    EXPECT_EQ(as_store.remove().error(), ErrorRecord::credential_storage());
    store.fail_load();
    EXPECT_EQ(as_store.load().error(), ErrorRecord::credential_storage());
    // stored() is used here because load() is still set to fail.
    EXPECT_EQ(store.stored(), std::optional<SecretText>(SecretText("kept")));

    store.fail_load(false);
    store.fail_remove(false);
    auto loaded = as_store.load();
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    EXPECT_EQ(**loaded, "kept");
    EXPECT_TRUE(as_store.remove().has_value());
    // Removing again from an empty store still succeeds.
    EXPECT_TRUE(as_store.remove().has_value());
    EXPECT_EQ(as_store.load().value(), std::nullopt);
    // Failed calls count too: the saves are "kept" and "lost", and one of the three removes and
    // one of the three loads failed.
    EXPECT_EQ(store.save_calls(), 2);
    EXPECT_EQ(store.remove_calls(), 3);
    EXPECT_EQ(store.load_calls(), 3);
}

}  // namespace
}  // namespace marlin::test_support
