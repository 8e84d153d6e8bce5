#include "core/platform/allocator.hpp"

#include <malloc.h>

#include <cstdlib>
#include <string>

namespace marlin::platform {

namespace {
constexpr int kArenas = 2;
constexpr const char* kArenaVariable = "MALLOC_ARENA_MAX";
}  // namespace

void cap_allocator_arenas() {
    // The allocator read its variable when this process started; the
    // children read it when they start.
    if (const char* set = std::getenv(kArenaVariable); set != nullptr && *set != '\0') return;
    mallopt(M_ARENA_MAX, kArenas);
    setenv(kArenaVariable, std::to_string(kArenas).c_str(), 1);
}

}  // namespace marlin::platform
