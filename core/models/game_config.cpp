#include "core/models/game_config.hpp"

#include <new>

#include "core/text/utf8.hpp"

namespace marlin::game {

json::Expected<Config> Config::deserialize(std::string_view bytes) { return json::read<Config>(bytes); }

std::optional<std::string> Config::to_file_bytes(const Config& config) {
    try {
        std::string out = json::to_bytes(config);
        // The writer copies every byte of a text that needs no escape, so the
        // whole output is valid UTF-8 exactly when every text of the record
        // is. A file with invalid text would read back as damaged and be set
        // aside at the next start, losing the settings.
        if (!text::is_valid_utf8(out)) return std::nullopt;
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace marlin::game
