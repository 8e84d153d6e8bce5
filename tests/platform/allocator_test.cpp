#include "core/platform/allocator.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
        if (c.set)
            ::setenv("MALLOC_ARENA_MAX", c.set->c_str(), 1);
        else
            ::unsetenv("MALLOC_ARENA_MAX");
        cap_allocator_arenas();
        EXPECT_EQ(arenas(), c.expected) << (c.set ? "set to '" + *c.set + "'" : "unset");
    }
    if (before)
        ::setenv("MALLOC_ARENA_MAX", before->c_str(), 1);
    else
        ::unsetenv("MALLOC_ARENA_MAX");
}

// The sanitizers bring allocators of their own, which keep their pages.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MARLIN_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MARLIN_SANITIZER_HEAP 1
#endif
#endif

#ifndef MARLIN_SANITIZER_HEAP
long resident_kib() {
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}
#endif

// Freed blocks below a live one stay in the process until they are given back.
TEST(AllocatorArenas, GivesFreedPagesBack) {
#ifdef MARLIN_SANITIZER_HEAP
    GTEST_SKIP() << "the sanitizer's allocator keeps its own pages";
#else
    constexpr std::size_t kBlocks = 4096;
    constexpr std::size_t kBlock = 8 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks;
    for (std::size_t i = 0; i < kBlocks; ++i) {
        blocks.emplace_back(new char[kBlock]);
        for (std::size_t at = 0; at < kBlock; at += 512) blocks.back()[at] = 1;
    }
    const auto pin = std::make_unique<char[]>(64);
    pin[0] = 1;
    blocks.clear();
    const long kept = resident_kib();
    give_back_free_memory();
    EXPECT_LT(resident_kib(), kept - 16 * 1024) << "resident before: " << kept << " KiB";
#endif
}

}  // namespace
}  // namespace marlin::platform
