/*
 * Sorts errno values into the few kinds callers branch on; the raw code is kept, so EACCES, for
 * example, stays recognisable under `other`.
 */
#include "core/platform/os_error.hpp"

#include <cerrno>

namespace marlin::platform {

OsError OsError::from_errno(int code, std::string_view what) noexcept {
    ErrorKind kind = ErrorKind::other;
    switch (code) {
        case ENOENT: kind = ErrorKind::not_found; break;
        case EISDIR: kind = ErrorKind::is_directory; break;
        case EEXIST: kind = ErrorKind::already_exists; break;
        default: break;
    }
    return OsError{kind, code, what};
}

}  // namespace marlin::platform
