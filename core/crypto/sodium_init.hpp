// One-time start of libsodium, done before any of its functions is used.
#pragma once

namespace marlin::crypto {

// Safe to call from any thread, any number of times.
void ensure_sodium() noexcept;

}  // namespace marlin::crypto
