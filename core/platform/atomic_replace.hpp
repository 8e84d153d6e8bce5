// Atomic replacement of a whole file: readers see either the old content or
// the complete new content, never a mix, and a failure leaves the old file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/platform/os_error.hpp"

namespace marlin::platform {

// The steps of a replacement, in order, as failure points for tests.
enum class ReplaceStep {
    create_parent,     // creating the missing folders above the target
    create_temporary,  // creating the temporary file beside the target
    write,             // each write of the content
    flush,             // fsync of the temporary file
    close,             // closing the temporary file
    rename,            // moving the temporary file over the target
};

// Failure points for tests. Production code passes none.
struct ReplaceFaults {
    // Asked before each step; a non-zero errno value makes the step fail as
    // if the system had refused it with that value.
    std::function<int(ReplaceStep)> fail;
    // When not 0, every write is cut to at most this many bytes, as the
    // system may do.
    std::size_t max_write_chunk = 0;
};

// Replaces the file at `target` with `bytes`:
// 1. the parent folder and every missing folder above it are created
//    (mode 0700: the user's settings are private); a target without a
//    parent folder fails with "missing parent";
// 2. a temporary file named by temporary_file_name (file_names.hpp) is
//    created beside the target with O_EXCL and mode 0600;
// 3. all bytes are written (short writes are continued), the file is
//    flushed to disk (fsync) and closed;
// 4. the temporary file is renamed over the target, and the folder is
//    flushed so that the rename itself lasts.
// On a failure in 3 or 4 the temporary file is removed and the first
// failure returned; the target keeps its old content. A failure to flush
// the folder after the rename is not reported: the new content is then
// already in place, and reporting it would claim the old one remains.
OsResult<void> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                       const ReplaceFaults* faults = nullptr);

}  // namespace marlin::platform
