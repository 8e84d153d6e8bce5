/*
 * Turns the record of installed digests into line-based text and back, and moves it in and out of
 * the staging folder. Reading runs read_whole and then parse, which takes the text entirely or not
 * at all; writing runs format and then replace_whole. parse and format must change together,
 * because a later job reads what an earlier one wrote.
 */
#include "core/updater/settings_record.hpp"

#include <string_view>

#include "core/crypto/bytes.hpp"
#include "core/updater/staging_names.hpp"
#include "core/updater/whole_file.hpp"

namespace marlin::updater {

namespace {

// One line per settings file: its path, then each digest installed over it,
// or "?" alone; every line ends in a newline, so a cut one is told apart.
constexpr std::string_view kFirstLine = "marlin player settings 1\n";
constexpr std::string_view kUnknown = "?";

// Upper-case digits are refused, so that a digest has one spelling and can be compared as plain
// text.
bool is_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text) {
        if ((c < '0' || c > '9') && (c < 'a' || c > 'f')) return false;
    }
    return true;
}

std::optional<SettingsRecord> parse(std::string_view text) {
    if (!text.starts_with(kFirstLine)) return std::nullopt;
    text.remove_prefix(kFirstLine.size());
    SettingsRecord record;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const auto space = line.find(' ');
        // The first space ends the path, so a recorded path must not contain one. A line without a
        // space, or starting with one, refuses the whole record.
        if (space == 0 || space == std::string_view::npos) return std::nullopt;
        const std::string_view path = line.substr(0, space);
        line.remove_prefix(space + 1);
        std::optional<std::vector<std::string>> digests;
        if (line != kUnknown) {
            digests.emplace();
            for (;;) {
                const auto next = line.find(' ');
                const auto digest = line.substr(0, next);
                // A doubled or trailing space yields an empty piece, which fails here.
                if (!is_digest(digest)) return std::nullopt;
                digests->emplace_back(digest);
                if (next == std::string_view::npos) break;
                line.remove_prefix(next + 1);
            }
        }
        // A path listed twice refuses the record rather than letting one line win.
        if (!record.installed.emplace(std::string(path), std::move(digests)).second) return std::nullopt;
    }
    return record;
}

std::string format(const SettingsRecord& record) {
    std::string text(kFirstLine);
    for (const auto& [path, digests] : record.installed) {
        text += path;
        if (!digests) {
            text += ' ';
            text += kUnknown;
        } else {
            // A present list must hold at least one digest: an empty one would write the path
            // alone, which parse refuses.
            for (const auto& digest : *digests) {
                text += ' ';
                text += digest;
            }
        }
        text += '\n';
    }
    return text;
}

}  // namespace

std::optional<SettingsRecord> read_settings_record(const platform::ConfinedRoot& root) {
    const auto bytes = read_whole(root, kSettingsRecord);
    if (!bytes) return std::nullopt;
    return parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

bool write_settings_record(const platform::ConfinedRoot& root, const SettingsRecord& record) {
    const std::string text = format(record);
    const std::string staged = std::string(kSettingsRecord) + std::string(kWritingSuffix);
    return replace_whole(root, staged, kSettingsRecord, crypto::as_bytes(text));
}

}  // namespace marlin::updater
