// Heap counting for a benchmark program: the global operator new and delete
// below see every allocation of the program (and of the libraries under it
// that allocate through them). Include it in exactly one file of a program.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<std::size_t> g_allocations{0};

constexpr std::size_t kHeader = alignof(std::max_align_t);

void note_allocation(std::size_t n) noexcept {
    const std::size_t now = g_live.fetch_add(n, std::memory_order_relaxed) + n;
    std::size_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    g_allocations.fetch_add(1, std::memory_order_relaxed);
}

// The requested size is kept in a header in front of the block, so that
// every delete (sized or not) takes back exactly what was counted.
void* counted_new(std::size_t n, std::size_t align) noexcept {
    align = std::max(align, kHeader);
    const std::size_t total = (n + align + align - 1) / align * align;
    void* base = align == kHeader ? std::malloc(total) : std::aligned_alloc(align, total);
    if (base == nullptr) return nullptr;
    char* user = static_cast<char*>(base) + align;
    *reinterpret_cast<std::size_t*>(user - sizeof(std::size_t)) = n;
    note_allocation(n);
    return user;
}

void counted_delete(void* p, std::size_t align) noexcept {
    if (p == nullptr) return;
    align = std::max(align, kHeader);
    char* user = static_cast<char*>(p);
    g_live.fetch_sub(*reinterpret_cast<std::size_t*>(user - sizeof(std::size_t)), std::memory_order_relaxed);
    std::free(user - align);
}

void* counted_new_or_throw(std::size_t n, std::size_t align) {
    void* p = counted_new(n, align);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t n) { return counted_new_or_throw(n, kHeader); }
void* operator new[](std::size_t n) { return counted_new_or_throw(n, kHeader); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_new(n, kHeader); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_new(n, kHeader); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_new_or_throw(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_new_or_throw(n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { counted_delete(p, kHeader); }
void operator delete[](void* p) noexcept { counted_delete(p, kHeader); }
void operator delete(void* p, std::size_t) noexcept { counted_delete(p, kHeader); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p, kHeader); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_delete(p, kHeader); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_delete(p, kHeader); }
void operator delete(void* p, std::align_val_t a) noexcept { counted_delete(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { counted_delete(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept {
    counted_delete(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
    counted_delete(p, static_cast<std::size_t>(a));
}

namespace {

// Heap growth over what was live when the phase began.
class HeapPhase {
public:
    HeapPhase() : base_(g_live.load()), allocations_(g_allocations.load()) { g_peak.store(base_); }
    std::size_t peak() const { return g_peak.load() - base_; }
    std::size_t live() const { return g_live.load() - base_; }
    std::size_t allocations() const { return g_allocations.load() - allocations_; }

private:
    std::size_t base_;
    std::size_t allocations_;
};

}  // namespace
