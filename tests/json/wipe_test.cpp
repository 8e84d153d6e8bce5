// The document's string storage is the only place where the reader keeps
// the text of an answer body; it must be zero when it goes back to the heap.
// This file replaces the array forms of operator new/delete in this test
// program (the storage uses them, nothing else in the reader does) so that
// every released block can be searched for a marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/json/json.hpp"
#include "tests/json/sample_records.hpp"

namespace {

constexpr std::string_view kMarker = "MARKER-7f3a9c1e55d0";
constexpr std::size_t kHeader = 16;
std::atomic<int> g_released{0};
std::atomic<int> g_with_marker{0};

}  // namespace

void* operator new[](std::size_t n) {
    auto* base = static_cast<unsigned char*>(std::malloc(n + kHeader));
    if (base == nullptr) throw std::bad_alloc();
    std::memcpy(base, &n, sizeof n);
    return base + kHeader;
}

void operator delete[](void* p) noexcept {
    if (p == nullptr) return;
    auto* base = static_cast<unsigned char*>(p) - kHeader;
    std::size_t n;
    std::memcpy(&n, base, sizeof n);
    const auto* bytes = static_cast<const char*>(p);
    ++g_released;
    if (std::search(bytes, bytes + n, kMarker.begin(), kMarker.end()) != bytes + n) ++g_with_marker;
    std::free(base);
}

void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

namespace marlin::json::testing {
namespace {

class StorageWipe : public ::testing::Test {
protected:
    void SetUp() override {
        g_released = 0;
        g_with_marker = 0;
    }
    std::string token() const { return std::string(kMarker) + "-and-the-rest-of-a-long-token"; }
};

// Shows that the search would see an unwiped block.
TEST_F(StorageWipe, SearchSeesAnUnwipedBlock) {
    // Called as functions: an optimiser may leave out a new-expression and
    // its delete-expression altogether, and the search with them.
    auto* block = static_cast<char*>(::operator new[](64));
    std::memcpy(block, kMarker.data(), kMarker.size());
    ::operator delete[](block);
    EXPECT_EQ(g_with_marker, 1);
}

TEST_F(StorageWipe, DroppedDocumentsLeaveNothing) {
    {
        auto doc = Document::parse(R"({"accessToken":")" + token() + R"(","n":1})");
        ASSERT_TRUE(doc);
    }
    auto guard = read<Guard>(R"({"url":"u","token":")" + token() + R"(","expiresAt":"x"})");
    ASSERT_TRUE(guard);
    EXPECT_EQ(std::string_view(guard->token), token());
    // Fails after the token was read.
    EXPECT_FALSE(read<Guard>(R"({"token":")" + token() + R"(","url":"u","expiresAt":5})"));
    // Syntax error after the token.
    EXPECT_FALSE(read<Guard>(R"({"token":")" + token() + R"(","url":"u",})"));
    EXPECT_GE(g_released, 4);
    EXPECT_EQ(g_with_marker, 0);
}

TEST_F(StorageWipe, DocumentsBuiltFromValuesLeaveNothingWhenTheyGrow) {
    Value v;
    v.set("accessToken", Value(token()));
    for (int i = 0; i < 200; ++i) v.set("k" + std::to_string(i), Value(std::string(100, 'x')));
    auto guard = read<Profile>(v);  // fails: skips everything, then misses "email"
    EXPECT_FALSE(guard);
    EXPECT_GE(g_released, 2);  // the storage grew at least once
    EXPECT_EQ(g_with_marker, 0);
}

}  // namespace
}  // namespace marlin::json::testing
