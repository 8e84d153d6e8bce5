/*
 * Writes the client settings as JSON and converts a folder path in both directions. Paths travel
 * as UTF-8 text, and serialize uses the same path writer as the configuration file.
 */
#include "core/models/game_settings.hpp"

namespace marlin::models {

json::Expected<std::filesystem::path> read_folder_path(json::Cursor c) {
    auto text = c.get_string();
    if (!text) return std::unexpected(text.error());
    // A path built from plain char would be decoded in the native narrow encoding, on Windows a
    // code page; char8_t marks the text as UTF-8.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text->data()), text->size()));
}

void write_folder_path(json::Writer& writer, const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    writer.string(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

void GameSettings::serialize(json::Writer& writer) const {
    writer.begin_object();
    writer.key("gameFolder");
    if (gameFolder) {
        write_folder_path(writer, *gameFolder);
    } else {
        writer.null();
    }
    writer.field("closeOnPlay", closeOnPlay);
    writer.field("lowSpecTextures", lowSpecTextures);
    writer.field("lastAccountId", lastAccountId);
    writer.end_object();
}

}  // namespace marlin::models
