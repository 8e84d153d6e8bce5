#include "core/text/wipe.hpp"

#include <string.h>

namespace marlin {

// The C library's wipe is never optimised away, even when the bytes are
// about to be freed.
void wipe_bytes(void* data, std::size_t size) noexcept {
    if (size != 0) explicit_bzero(data, size);
}

}  // namespace marlin
