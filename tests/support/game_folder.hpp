// A throw-away game folder under /tmp, with helpers for the layouts the
// updater must cope with: symbolic links to folders and files, a file where
// a folder is expected, hard links, empty and large files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marlin::test_support {

class GameFolder {
public:
    GameFolder();
    ~GameFolder();
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    const std::string& path() const noexcept { return path_; }
    std::string at(std::string_view rel) const;

    // Each creates the folders above `rel`.
    void folder(std::string_view rel) const;
    void file(std::string_view rel, std::string_view content = {}) const;
    // `size` bytes of pattern_bytes(size, seed); returns them.
    std::string sized_file(std::string_view rel, std::size_t size, std::uint32_t seed = 1) const;
    // A symbolic link at `rel` pointing to `target` (taken as it is).
    void link(std::string_view rel, const std::string& target) const;
    // A second name `rel` for the existing file `existing`.
    void hard_link(std::string_view existing, std::string_view rel) const;

    bool exists(std::string_view rel) const;
    std::string read(std::string_view rel) const;

private:
    std::string path_;
};

// Deterministic bytes that differ from one 64 KiB block to the next.
std::string pattern_bytes(std::size_t size, std::uint32_t seed = 1);

}  // namespace marlin::test_support
