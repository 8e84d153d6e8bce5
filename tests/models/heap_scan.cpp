#include "tests/models/heap_scan.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Each block starts with its size, so that delete knows how much to search.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::atomic<bool> g_active{false};
std::atomic<int> g_released{0};
std::atomic<int> g_with_marker{0};
const char* g_marker = nullptr;
std::size_t g_marker_size = 0;

// Zeroed, so that what an earlier test left in a reused block is never
// taken for a copy made now.
// Any piece of the marker counts (halves of short markers), so that a copy
// whose start was later overwritten is still seen.
constexpr std::size_t kPiece = 12;

bool holds_piece(const char* bytes, std::size_t n) noexcept {
    const std::size_t piece = std::max<std::size_t>(1, std::min(kPiece, g_marker_size / 2));
    for (std::size_t at = 0; at + piece <= g_marker_size; at += piece) {
        const char* p = g_marker + at;
        if (std::search(bytes, bytes + n, p, p + piece) != bytes + n) return true;
    }
    return false;
}

void* allocate(std::size_t n) {
    auto* base = static_cast<unsigned char*>(std::calloc(1, n + kHeader));
    if (base == nullptr) return nullptr;
    std::memcpy(base, &n, sizeof n);
    return base + kHeader;
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    auto* base = static_cast<unsigned char*>(p) - kHeader;
    if (g_active.load(std::memory_order_acquire)) {
        std::size_t n;
        std::memcpy(&n, base, sizeof n);
        const auto* bytes = static_cast<const char*>(p);
        ++g_released;
        if (holds_piece(bytes, n)) ++g_with_marker;
    }
    std::free(base);
}

}  // namespace

void* operator new(std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace marlin::models::testing {

HeapScan::HeapScan(std::string_view marker) noexcept {
    g_marker = marker.data();
    g_marker_size = marker.size();
    g_released = 0;
    g_with_marker = 0;
    g_active.store(true, std::memory_order_release);
}

HeapScan::~HeapScan() { g_active.store(false, std::memory_order_release); }

int HeapScan::released() const noexcept { return g_released; }
int HeapScan::with_marker() const noexcept { return g_with_marker; }

}  // namespace marlin::models::testing
