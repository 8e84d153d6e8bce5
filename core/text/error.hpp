// Error type of the low-level helpers (text, crypto), which sit below the
// models layer and so cannot use ErrorRecord.
#pragma once

#include <expected>
#include <string_view>

namespace marlin::text {

struct Error {
    // Always static storage: errors never allocate.
    std::string_view message;

    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Expected = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string_view message) noexcept { return std::unexpected(Error{message}); }

}  // namespace marlin::text
