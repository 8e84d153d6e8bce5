// SecretText: a text that leaves no copy of itself in memory once dropped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text/wipe.hpp"

namespace marlin::models {

using marlin::SecretString;

// Owns a secret (password, token, ticket, guard data). Its storage is wiped
// whenever the value is dropped, replaced or moved from; heap blocks given up
// while growing are wiped by the allocator, and the inline small-text buffer
// is wiped by the value itself.
class SecretText {
public:
    SecretText() noexcept = default;
    explicit SecretText(std::string_view text) : value_(text) {}
    // Takes over a plain text and wipes the original.
    static SecretText take(std::string& text);

    SecretText(const SecretText& other) : value_(other.value_) {}
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(const SecretText& other);
    SecretText& operator=(SecretText&& other) noexcept;
    ~SecretText() { wipe(); }

    std::string_view view() const noexcept { return {value_.data(), value_.size()}; }
    const char* data() const noexcept { return value_.data(); }
    std::size_t size() const noexcept { return value_.size(); }
    bool empty() const noexcept { return value_.empty(); }

    void append(std::string_view more) { value_.append(more); }
    void push_back(char c) { value_.push_back(c); }
    void reserve(std::size_t n) { value_.reserve(n); }
    // Zeros the whole storage and empties the text.
    void wipe() noexcept;

    friend bool operator==(const SecretText& a, const SecretText& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const SecretText& a, std::string_view b) noexcept { return a.view() == b; }

private:
    SecretString value_;
};

}  // namespace marlin::models
