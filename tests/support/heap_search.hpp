// Finds the copies of a secret in this process's own writable memory (the
// heap, anonymous mappings, thread stacks). The secret is given masked, so
// that the search holds no copy of it: each candidate is compared byte by
// byte against the unmasked value, never turned into the text itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marlin::test_support {

// A text kept as its bytes XOR kMask.
class MaskedText {
public:
    static constexpr unsigned char kMask = 0xa5;

    // Masks `plain` and wipes it.
    static MaskedText take(std::string& plain);
    // Masks each byte as it is appended.
    void append(std::string_view plain);
    // The plain text, for the one place that must send it; the caller
    // wipes what it made of it. Appending to a text with room enough for
    // it leaves no other copy behind.
    std::string unmask() const;
    void unmask_into(std::string& out) const;

    std::size_t size() const noexcept { return masked_.size(); }
    unsigned char masked(std::size_t i) const noexcept { return masked_[i]; }

private:
    std::vector<unsigned char> masked_;
};

struct Copy {
    std::uintptr_t address;
    // The mapping's line of /proc/self/maps.
    std::string mapping;
};

// Every place of the process's private writable memory that holds the text.
std::vector<Copy> find_copies(const MaskedText& text);

// For a failure message: each copy's mapping and the bytes just before it
// (never the text itself).
std::string describe(const std::vector<Copy>& copies);

}  // namespace marlin::test_support
