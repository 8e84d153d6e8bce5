/*
 * Finds the machine identity by trying candidate files in order and returning the first usable
 * text.
 */
#include "core/platform/machine_id.hpp"

#include "core/platform/file_read.hpp"

namespace marlin::platform {

namespace {
constexpr std::size_t kMaxMachineIdBytes = 4096;
}

std::vector<std::filesystem::path> default_machine_id_paths() {
    return {"/etc/machine-id", "/var/lib/dbus/machine-id"};
}

std::optional<std::string> read_machine_id(std::span<const std::filesystem::path> paths) {
    for (const auto& path : paths) {
        auto content = read_file(path, kMaxMachineIdBytes);
        // An unreadable or oversized file is passed over like a missing one.
        if (!content) continue;
        // Takes off one newline only: "ab\n\n" gives "ab\n", while a lone "\n" becomes empty and
        // the next path is tried.
        if (!content->empty() && content->back() == '\n') content->pop_back();
        if (!content->empty()) return std::move(*content);
    }
    return std::nullopt;
}

std::optional<std::string> read_machine_id() {
    const auto paths = default_machine_id_paths();
    return read_machine_id(paths);
}

}  // namespace marlin::platform
