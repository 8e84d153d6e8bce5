#include "core/platform/allocator.hpp"

#include <malloc.h>

#include <string>

#include "core/platform/environment.hpp"

namespace marlin::platform {

namespace {
constexpr int kArenas = 2;
constexpr const char* kArenaVariable = "MALLOC_ARENA_MAX";
}  // namespace

void cap_allocator_arenas() {
    // The allocator read its variable when this process started; the
    // children read it when they start.
    if (set_unless_chosen(kArenaVariable, std::to_string(kArenas))) mallopt(M_ARENA_MAX, kArenas);
}

void give_back_free_memory() { malloc_trim(0); }

}  // namespace marlin::platform
