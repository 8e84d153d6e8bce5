// Failure of a file operation in the game-folder layer.
#pragma once

#include <cerrno>
#include <expected>

namespace marlin::platform {

struct ConfinedError {
    // The system's error number. Only this layer and its tests look at it:
    // callers turn every failure into one fixed code of their own choosing.
    int code = 0;

    bool not_found() const noexcept { return code == ENOENT; }

    friend bool operator==(const ConfinedError&, const ConfinedError&) = default;
};

template <class T>
using ConfinedResult = std::expected<T, ConfinedError>;

inline std::unexpected<ConfinedError> confined_fail(int code) noexcept { return std::unexpected(ConfinedError{code}); }

}  // namespace marlin::platform
