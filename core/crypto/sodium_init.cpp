#include "core/crypto/sodium_init.hpp"

#include <sodium.h>

#include <cstdlib>

namespace marlin::crypto {

void ensure_sodium() noexcept {
    // sodium_init only fails when the system offers no random source; no
    // key, signature or random value could be trusted after that.
    static const bool kReady = sodium_init() >= 0;
    if (!kReady) {
        std::abort();
    }
}

}  // namespace marlin::crypto
