// game::Config: one client edition's stored configuration, the format of
// "launcher.json" and "game-k740.json".
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/models/game_instance.hpp"
#include "core/models/game_settings.hpp"
#include "core/models/language.hpp"

namespace marlin::game {

struct Config {
    bool discordRichPresence = true;
    models::Language language;
    // Its keys stand directly in the file's top-level object.
    models::GameSettings settings;
    std::vector<models::Instance> instances;

    // Containers nested deeper than this reject the file (the top-level
    // object is level 1).
    static constexpr std::size_t kMaxDepth = 127;

    static constexpr auto json_record() {
        return json::record<Config>(
                   "struct Config", json::defaulted("discordRichPresence", &Config::discordRichPresence),
                   json::defaulted("language", &Config::language),
                   json::optional("gameFolder", [](auto& c) -> auto& { return c.settings.gameFolder; })
                       .read_with(&models::read_folder_path)
                       .write_with(&models::write_folder_path),
                   json::defaulted("closeOnPlay", [](auto& c) -> auto& { return c.settings.closeOnPlay; }),
                   json::defaulted("lowSpecTextures", [](auto& c) -> auto& { return c.settings.lowSpecTextures; }),
                   json::optional("lastAccountId", [](auto& c) -> auto& { return c.settings.lastAccountId; }),
                   json::defaulted("instances", &Config::instances))
            .no_array_form()
            .depth_limit(kMaxDepth);
    }

    // The file's content as a record. Strict: one object with only white
    // space around it, each known key at most once and of its own type
    // (null only for "gameFolder" and "lastAccountId"), missing keys at
    // their defaults, unknown keys skipped and not kept. Nothing is repaired.
    static json::Expected<Config> deserialize(std::string_view bytes);

    // The compact file text, seven keys in their order. None when some text
    // of the record, such as a game folder path that is not UTF-8, cannot be
    // written as valid JSON, or when memory runs out.
    static std::optional<std::string> to_file_bytes(const Config& config);

    friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace marlin::game
