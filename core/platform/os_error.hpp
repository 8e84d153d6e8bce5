// The error of the operating-system layer. This layer sits below the error
// catalogue: each caller turns an OsError into its own fixed code.
#pragma once

#include <expected>
#include <string_view>

namespace marlin::platform {

enum class ErrorKind {
    not_found,       // the file, or a folder on its path, does not exist
    is_directory,    // a folder stands where a file was expected
    not_regular,     // something other than a regular file or folder (device, pipe, socket)
    too_large,       // larger than the caller's limit
    already_exists,  // a file of that name exists and must not be replaced
    other,
};

struct OsError {
    ErrorKind kind = ErrorKind::other;
    // The errno value, 0 when the failure did not come from a system call.
    int code = 0;
    // A fixed description of the step that failed (static storage).
    std::string_view what;

    // Classifies an errno value: ENOENT gives not_found, EISDIR is_directory,
    // EEXIST already_exists, anything else other.
    static OsError from_errno(int code, std::string_view what) noexcept;

    friend bool operator==(const OsError&, const OsError&) = default;
};

template <class T>
using OsResult = std::expected<T, OsError>;

inline std::unexpected<OsError> os_fail(ErrorKind kind, std::string_view what, int code = 0) noexcept {
    return std::unexpected(OsError{kind, code, what});
}

}  // namespace marlin::platform
