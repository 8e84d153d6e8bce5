// The machine's identity as the system keeps it.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace marlin::platform {

// Where the system keeps its machine identity, in the order they are tried.
std::vector<std::filesystem::path> default_machine_id_paths();

// The text of the first file among `paths` that can be read (at most 4096
// bytes) and is not empty once its line terminator (one final "\n") is
// taken off; none when no file gives one. The text is otherwise raw: not
// checked, trimmed or case-mapped.
std::optional<std::string> read_machine_id(std::span<const std::filesystem::path> paths);

// read_machine_id over default_machine_id_paths().
std::optional<std::string> read_machine_id();

}  // namespace marlin::platform
