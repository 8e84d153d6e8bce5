#include "core/platform/allocator.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace marlin::platform {
namespace {

std::optional<std::string> arenas() {
    const char* value = ::getenv("MALLOC_ARENA_MAX");
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// The web engine's processes learn the cap only from the environment they
// inherit; a cap the user chose stays theirs.
TEST(AllocatorArenas, ChildrenInheritTheCapUnlessTheUserSetOne) {
    const auto before = arenas();
    struct Case {
        std::optional<std::string> set;
        std::string expected;
    };
    for (const Case& c : {Case{std::nullopt, "2"}, Case{"", "2"}, Case{"8", "8"}}) {
        if (c.set) ::setenv("MALLOC_ARENA_MAX", c.set->c_str(), 1);
        else ::unsetenv("MALLOC_ARENA_MAX");
        cap_allocator_arenas();
        EXPECT_EQ(arenas(), c.expected) << (c.set ? "set to '" + *c.set + "'" : "unset");
    }
    if (before) ::setenv("MALLOC_ARENA_MAX", before->c_str(), 1);
    else ::unsetenv("MALLOC_ARENA_MAX");
}

}  // namespace
}  // namespace marlin::platform
