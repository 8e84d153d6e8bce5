// Wiping of buffers that held secrets.
#pragma once

#include <cstddef>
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

}  // namespace marlin
