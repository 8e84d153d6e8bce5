// An open file inside a confined root (see confined_root.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/platform/confined_error.hpp"
#include "core/platform/file_stamp.hpp"
#include "core/platform/unique_fd.hpp"

namespace marlin::platform {

class ConfinedRoot;
class ConfinedFolder;

// Owns one open regular file; closed when dropped. Move-only. One file is
// used by one thread at a time.
class ConfinedFile {
public:
    ConfinedFile() noexcept = default;
    ~ConfinedFile() = default;
    ConfinedFile(ConfinedFile&& other) noexcept = default;
    ConfinedFile& operator=(ConfinedFile&& other) noexcept = default;
    ConfinedFile(const ConfinedFile&) = delete;
    ConfinedFile& operator=(const ConfinedFile&) = delete;

    bool is_open() const noexcept { return static_cast<bool>(fd_); }

    // Up to buffer.size() bytes; 0 at the end of the file.
    ConfinedResult<std::size_t> read(std::span<std::uint8_t> buffer);

    // Every byte or a failure; a write that accepts nothing is a failure.
    ConfinedResult<void> write_all(std::span<const std::uint8_t> bytes);

    // Forces the contents to the disk.
    ConfinedResult<void> flush();

    ConfinedResult<void> truncate(std::uint64_t length);

    // Adds an execute bit wherever the file may be read (0644 becomes
    // 0755, 0600 becomes 0700).
    ConfinedResult<void> make_runnable();

    // Size, times, link count and identity of the open file.
    ConfinedResult<EntryStat> stat() const;

    // Closes now and reports a failure the close itself gives; dropping the
    // file closes it as well but ignores that.
    ConfinedResult<void> close();

private:
    friend class ConfinedRoot;
    friend class ConfinedFolder;
    explicit ConfinedFile(int fd) noexcept : fd_(fd) {}

    UniqueFd fd_;
};

}  // namespace marlin::platform
