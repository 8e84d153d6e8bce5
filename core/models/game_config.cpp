#include "core/models/game_config.hpp"

#include <cerrno>
#include <new>

#include "core/text/utf8.hpp"

namespace marlin::game {

json::Expected<Config> Config::deserialize(std::string_view bytes) {
    return json::read<Config>(bytes);
}

platform::OsResult<std::string> Config::to_file_bytes(const Config& config) {
    try {
        std::string out = json::to_bytes(config);
        // The writer copies every byte of a text that needs no escape, so the
        // whole output is valid UTF-8 exactly when every text of the record
        // is. A file with invalid text would read back as damaged and be set
        // aside at the next start, losing the settings.
        if (!text::is_valid_utf8(out)) {
            return platform::os_fail(platform::ErrorKind::other, "text is not valid Unicode");
        }
        return out;
    } catch (const std::bad_alloc&) {
        return platform::os_fail(platform::ErrorKind::other, "out of memory", ENOMEM);
    }
}

platform::OsResult<void> Config::write_file(const std::filesystem::path& target, const Config& config,
                                            const platform::ReplaceFaults* faults) {
    if (target.parent_path().empty()) return platform::os_fail(platform::ErrorKind::other, "missing parent");
    auto bytes = to_file_bytes(config);
    if (!bytes) return std::unexpected(bytes.error());
    return platform::replace_file_atomically(target, *bytes, faults);
}

}  // namespace marlin::game
