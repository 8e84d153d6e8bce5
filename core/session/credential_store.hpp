// The store of the remembered session is the platform's credential store.
#pragma once

#include "core/platform/credential_store.hpp"

namespace marlin::session {
using platform::CredentialStore;
}  // namespace marlin::session
