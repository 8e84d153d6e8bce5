// GameSettings: the client settings of one edition, as the settings
// commands return them and as they stand in the configuration file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/json/json.hpp"

namespace marlin::models {

struct GameSettings {
    // Stored exactly as the owner set it.
    std::optional<std::filesystem::path> gameFolder;
    bool closeOnPlay = false;
    bool lowSpecTextures = false;
    // Kept without any check; its users check its form.
    std::optional<std::string> lastAccountId;

    // {"gameFolder":…,"closeOnPlay":…,"lowSpecTextures":…,"lastAccountId":…}
    void serialize(json::Writer& writer) const;

    friend bool operator==(const GameSettings&, const GameSettings&) = default;
};

// A folder path as JSON text: its UTF-8 form, read back into the same path.
// The path's bytes are written as they are; callers that must produce valid
// JSON check the result (see settings::write_config_file).
json::Expected<std::filesystem::path> read_folder_path(json::Cursor c);
void write_folder_path(json::Writer& writer, const std::filesystem::path& path);

}  // namespace marlin::models
