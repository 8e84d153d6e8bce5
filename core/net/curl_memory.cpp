#include "core/net/curl_memory.hpp"

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/text/wipe.hpp"

namespace marlin::net::detail {

namespace {

// Each block starts with its size, so that free knows how much to zero; the
// header keeps the caller's part aligned for any type.
constexpr std::size_t kHeader = alignof(std::max_align_t);
static_assert(kHeader >= sizeof(std::size_t));

unsigned char* header_of(void* block) noexcept { return static_cast<unsigned char*>(block) - kHeader; }

std::size_t size_of(void* block) noexcept {
    std::size_t size = 0;
    std::memcpy(&size, header_of(block), sizeof size);
    return size;
}

void* wiping_malloc(std::size_t size) noexcept {
    if (size > SIZE_MAX - kHeader) return nullptr;
    auto* raw = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (raw == nullptr) return nullptr;
    std::memcpy(raw, &size, sizeof size);
    return raw + kHeader;
}

void wiping_free(void* block) noexcept {
    if (block == nullptr) return;
    wipe_bytes(header_of(block), size_of(block) + kHeader);
    std::free(header_of(block));
}

// Always a new block, so the old one is zeroed rather than left behind by
// the C library's own move.
void* wiping_realloc(void* block, std::size_t size) noexcept {
    if (block == nullptr) return wiping_malloc(size);
    void* moved = wiping_malloc(size);
    if (moved == nullptr) return nullptr;
    const std::size_t old = size_of(block);
    std::memcpy(moved, block, old < size ? old : size);
    wiping_free(block);
    return moved;
}

char* wiping_strdup(const char* text) noexcept {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(wiping_malloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

void* wiping_calloc(std::size_t count, std::size_t size) noexcept {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void* block = wiping_malloc(count * size);
    if (block != nullptr) std::memset(block, 0, count * size);
    return block;
}

}  // namespace

bool init_curl_with_wiping_memory() noexcept {
    return curl_global_init_mem(CURL_GLOBAL_DEFAULT, wiping_malloc, wiping_free, wiping_realloc, wiping_strdup,
                                wiping_calloc) == CURLE_OK;
}

}  // namespace marlin::net::detail
