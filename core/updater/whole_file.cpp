#include "core/updater/whole_file.hpp"

#include <array>
#include <cstddef>

namespace marlin::updater {

namespace {

// Never through a second name: one left under the staging name could be
// that of a file outside the game folder, which must not receive the bytes.
bool write_new(const platform::ConfinedRoot& root, std::string_view path, std::span<const std::uint8_t> bytes) {
    auto file = root.open_write(path, platform::WriteMode::keep);
    if (!file) return false;
    const auto stat = file->stat();
    if (!stat || stat->links != 1) return false;
    if (!file->truncate(0)) return false;
    if (!bytes.empty() && !file->write_all(bytes)) return false;
    if (!file->flush()) return false;
    return file->close().has_value();
}

}  // namespace

std::optional<Bytes> read_whole(const platform::ConfinedRoot& root, std::string_view path) {
    auto file = root.open_read(path);
    if (!file) return std::nullopt;
    Bytes bytes;
    std::array<std::uint8_t, 65'536> buffer{};
    for (;;) {
        const auto got = file->read(buffer);
        if (!got) return std::nullopt;
        if (*got == 0) return bytes;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    }
}

bool replace_whole(const platform::ConfinedRoot& root, std::string_view staged, std::string_view target,
                   std::span<const std::uint8_t> bytes) {
    (void)root.remove_file(staged);
    if (write_new(root, staged, bytes) && root.rename(staged, target)) return true;
    (void)root.remove_file(staged);
    return false;
}

}  // namespace marlin::updater
