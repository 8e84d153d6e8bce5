// One fuzzer input taken apart into what a harness hands its reader: a
// byte that picks a variant, lines, and the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace marlin::fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) noexcept
        : whole_(reinterpret_cast<const char*>(data), size), rest_(whole_) {}

    std::string_view whole() const noexcept { return whole_; }
    std::string_view rest() const noexcept { return rest_; }

    // The next byte; 0 once nothing is left.
    std::uint8_t byte() noexcept {
        if (rest_.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }

    // The next `count` bytes, or all that is left when there are fewer.
    std::string_view take(std::size_t count) noexcept {
        const std::string_view taken = rest_.substr(0, count);
        rest_.remove_prefix(taken.size());
        return taken;
    }

    // Up to the next line feed, which is taken too; all that is left when
    // there is none.
    std::string_view line() noexcept {
        const std::size_t end = rest_.find('\n');
        const std::string_view taken = rest_.substr(0, end);
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        return taken;
    }

private:
    std::string_view whole_;
    std::string_view rest_;
};

}  // namespace marlin::fuzz
