// The error of every JSON read.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace marlin::json {

// Why a read failed. Every text is static (literals, record names and field
// keys from descriptors), so making and copying an error never allocates and
// never holds a piece of the document, which may be a secret. The texts are
// for diagnostics and tests only, never for players.
struct Error {
    static constexpr std::size_t kNoOffset = static_cast<std::size_t>(-1);

    // One of: "syntax error", "byte-order mark", "too deep", "too large",
    // "out of memory", "invalid type", "invalid value", "invalid length",
    // "duplicate field", "missing field", "unknown field".
    std::string_view problem;
    // What the reader wanted, e.g. "u16", "a string", "struct Me".
    std::string_view expected = {};
    // The known key involved, when there is one.
    std::string_view field = {};
    // The record whose field failed, e.g. "struct Character".
    std::string_view record = {};
    // Byte offset of a syntax error in the document.
    std::size_t offset = kNoOffset;

    // E.g. `invalid value, expected u16, field "level" of struct Character`.
    std::string text() const;

    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Expected = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string_view problem, std::string_view expected = {},
                                   std::string_view field = {}) noexcept {
    return std::unexpected(Error{problem, expected, field, {}, Error::kNoOffset});
}

}  // namespace marlin::json
