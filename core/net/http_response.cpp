/*
 * Reads the announced body length from the Content-Length fields and gives nothing when they are
 * absent, malformed or in conflict.
 */
#include "core/net/http_response.hpp"

#include <charconv>

namespace marlin::net {

std::optional<std::uint64_t> Response::content_length() const {
    std::optional<std::uint64_t> length;
    for (std::string_view value : headers.get_all("Content-Length")) {
        if (value.empty()) return std::nullopt;
        for (char c : value) {
            if (c < '0' || c > '9') return std::nullopt;
        }
        std::uint64_t n = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // A number past 64 bits sets ec, so it is refused instead of wrapping.
        if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
        // Repeats are compared as numbers: 5 and 05 agree, 5 and 6 give nothing.
        if (length && *length != n) return std::nullopt;
        length = n;
    }
    return length;
}

}  // namespace marlin::net
