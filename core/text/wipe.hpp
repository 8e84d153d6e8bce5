// Wiping of buffers that held secrets.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace marlin {

// Overwrites `size` bytes at `data` with zeros through volatile stores that
// the optimiser may not remove.
void wipe_bytes(void* data, std::size_t size) noexcept;

// Zeros the whole capacity of `text` (the unused tail first, then the used
// part) and leaves it empty. The storage stays allocated; the caller
// releases it.
template <class Traits, class Alloc>
void wipe_text(std::basic_string<char, Traits, Alloc>& text) noexcept {
    const std::size_t used = text.size();
    const std::size_t capacity = text.capacity();
    // Growing to the capacity never reallocates, and makes every byte of the
    // storage part of the string so that it may be written.
    text.resize(capacity);
    wipe_bytes(text.data() + used, capacity - used);
    wipe_bytes(text.data(), used);
    text.clear();
}

// Allocator that zeros every block before handing it back, so that a buffer
// left behind by a reallocation holds nothing.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        wipe_bytes(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

// A string type whose heap blocks are zeroed before they are released.
using SecretString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

}  // namespace marlin
