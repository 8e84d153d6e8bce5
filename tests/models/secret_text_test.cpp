/*
 * Checks that secret text leaves no readable bytes behind when it is wiped, dropped, moved from or
 * replaced. The cases keep a pointer to the storage, or build the object inside a byte array, and
 * look at the memory afterwards.
 */
#include "core/models/secret_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "core/text/wipe.hpp"

namespace marlin::models {
namespace {

bool all_zero(const char* p, std::size_t n) {
    return std::all_of(p, p + n, [](char c) { return c == 0; });
}

// True when the bytes of `text` appear nowhere in `raw`.
template <std::size_t N>
bool absent(const unsigned char (&raw)[N], std::string_view text) {
    // std::search returns the end of the range when it finds no match.
    return std::search(raw, raw + N, text.begin(), text.end()) == raw + N;
}

TEST(WipeText, ZerosTheWholeCapacity) {
    for (std::size_t cap : {std::size_t{15}, std::size_t{32}, std::size_t{4096}}) {
        std::string s;
        s.reserve(cap);
        s.assign(cap, 'x');
        // Shrinking leaves old 'x' bytes beyond the new size. A wipe that covered size() instead
        // of capacity() would miss them.
        s.resize(5);
        const std::size_t capacity = s.capacity();
        const char* storage = s.data();
        wipe_text(s);
        EXPECT_EQ(s.size(), 0u);
        EXPECT_EQ(s.capacity(), capacity);
        EXPECT_EQ(s.data(), storage);
        EXPECT_TRUE(all_zero(storage, capacity)) << cap;
    }
}

// The inline buffer of a small secret lives inside the object: after the
// object is gone (dropped or moved from) its bytes must all be zero.
TEST(SecretText, InlineBufferIsWipedOnDropMoveAndReplace) {
    // Placement new puts the object in an array the test owns, so its bytes can be examined after
    // the destructor has run. The destructor must then be called by hand.
    alignas(SecretText) unsigned char raw[sizeof(SecretText)];
    auto* s = new (raw) SecretText("hunter2");
    s->~SecretText();
    EXPECT_TRUE(absent(raw, "hunter2"));

    auto* a = new (raw) SecretText("token-1");
    SecretText b(std::move(*a));
    EXPECT_EQ(b, "token-1");
    EXPECT_TRUE(a->empty());
    EXPECT_TRUE(absent(raw, "token-1"));

    *a = SecretText("token-2");
    *a = SecretText("x");
    EXPECT_EQ(*a, "x");
    EXPECT_TRUE(absent(raw, "token-2"));
    a->~SecretText();
}

TEST(SecretText, TakeWipesTheSource) {
    // A hundred characters are too long for the usual inline buffer, so this covers heap storage.
    std::string plain(100, 'p');
    const char* storage = plain.data();
    const std::size_t cap = plain.capacity();
    SecretText s = SecretText::take(plain);
    EXPECT_EQ(s.size(), 100u);
    EXPECT_TRUE(plain.empty());
    EXPECT_TRUE(all_zero(storage, cap));
}

TEST(SecretText, GrowingKeepsContent) {
    SecretText s;
    for (int i = 0; i < 1000; ++i) s.push_back(static_cast<char>('a' + i % 26));
    EXPECT_EQ(s.size(), 1000u);
    EXPECT_EQ(s.view().substr(0, 3), "abc");
    s.wipe();
    EXPECT_TRUE(s.empty());
}

}  // namespace
}  // namespace marlin::models
