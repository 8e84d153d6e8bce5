#include "core/updater/player_settings.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/crypto/sha256.hpp"
#include "core/platform/log.hpp"
#include "core/updater/log_domain.hpp"
#include "core/updater/settings_record.hpp"
#include "core/updater/whole_file.hpp"

namespace marlin::updater {

namespace {

std::string file_name(std::string_view game_file) { return std::string(game_file.substr(game_file.rfind('/') + 1)); }

std::string backup_name(std::string_view game_file) {
    std::string name(kPlayerConfigFolder);
    name += '/';
    name += file_name(game_file);
    return name;
}

// The backup goes once its bytes are back.
void put_back(const platform::ConfinedRoot& root, std::string_view game_file, const std::string& name,
              std::span<const std::uint8_t> saved) {
    if (replace_whole(root, name + std::string(kRestoreSuffix), game_file, saved)) (void)root.remove_file(name);
}

bool any_backup_left(const platform::ConfinedRoot& root) {
    return std::ranges::any_of(kPlayerConfigFiles, [&](std::string_view game_file) {
        const auto found = safe_metadata(root, backup_name(game_file));
        return !found || found->has_value();
    });
}

// The record describes the backups there are; with the last one it goes.
void drop_record_when_done(const platform::ConfinedRoot& root) {
    if (!any_backup_left(root)) (void)root.remove_file(kSettingsRecord);
}

// Whatever else stands in the backup folder is what an interrupted write
// left: a staging copy of a backup, of the record or of a restore.
void remove_leftovers(const platform::ConfinedRoot& root) {
    const auto names = root.list_folder(kPlayerConfigFolder);
    if (!names) return;
    const std::string_view record_name = kSettingsRecord.substr(kPlayerConfigFolder.size() + 1);
    for (const auto& name : *names) {
        const bool kept = name == record_name ||
                          std::ranges::any_of(kPlayerConfigFiles,
                                              [&](std::string_view game_file) { return name == file_name(game_file); });
        if (!kept) (void)root.remove_file(std::string(kPlayerConfigFolder) + "/" + name);
    }
}

enum class Verdict { put_back, drop_backup, keep_backup };

// Each backup there is, with what now stands under its game file's name:
// `decide` gets the game file, whether it exists, its bytes (none when it
// exists and cannot be read) and the backup's. A look-up error keeps the
// backup for a later job.
template <class Decide>
void settle_backups(const platform::ConfinedRoot& root, Decide decide) noexcept {
    try {
        for (const auto game_file : kPlayerConfigFiles) {
            const auto name = backup_name(game_file);
            const auto saved = read_whole(root, name);
            if (!saved) continue;
            const auto current = safe_metadata(root, game_file);
            if (!current) continue;
            const bool present = current->has_value();
            const auto bytes = present ? read_whole(root, game_file) : std::nullopt;
            switch (decide(game_file, present, bytes, *saved)) {
                case Verdict::put_back: put_back(root, game_file, name, *saved); break;
                case Verdict::drop_backup: (void)root.remove_file(name); break;
                case Verdict::keep_backup: break;
            }
        }
        drop_record_when_done(root);
    } catch (...) {
        // An allocation failure leaves the remaining backups for the next job.
    }
}

void note(platform::log::Level level, std::string_view game_file, std::string_view what) {
    std::string message = "earlier backup of ";
    message += game_file;
    message += ": ";
    message += what;
    platform::log::write(level, kLogDomain, message);
}

// What stands over `game_file` now, against the record of the job that
// took its backup.
Verdict judge_by_record(const std::optional<SettingsRecord>& record, std::string_view game_file, const Bytes& bytes) {
    if (record) {
        const auto entry = record->installed.find(game_file);
        if (entry == record->installed.end()) {
            note(platform::log::Level::info, game_file, "nothing was installed over it; the player's copy stays");
            return Verdict::drop_backup;
        }
        if (entry->second) {
            const std::string digest = crypto::sha256_hex(crypto::ByteView(bytes));
            if (std::ranges::find(*entry->second, digest) != entry->second->end()) return Verdict::put_back;
            note(platform::log::Level::info, game_file, "changed since it was installed; the player's copy stays");
            return Verdict::drop_backup;
        }
    }
    // Nothing tells what was installed over it (a backup an older build
    // left, a record that cannot be read): the player's own copy comes back
    // rather than being lost to a shipped one.
    note(platform::log::Level::warning, game_file, "no record of what was installed over it; put back");
    return Verdict::put_back;
}

}  // namespace

void restore_earlier_backups(const platform::ConfinedRoot& root) noexcept {
    try {
        remove_leftovers(root);
        const auto record = read_settings_record(root);
        settle_backups(root, [&record](std::string_view game_file, bool present, const std::optional<Bytes>& bytes,
                                       const Bytes& saved) {
            if (!present) return Verdict::put_back;
            if (!bytes) return Verdict::keep_backup;
            if (*bytes == saved) return Verdict::drop_backup;
            return judge_by_record(record, game_file, *bytes);
        });
    } catch (...) {
        // An allocation failure leaves the backups for the next job.
    }
}

namespace {

// What this job installs over each settings file, added to what the kept
// backups' record held for them; none when no settings file has or gets a
// backup.
Result<std::optional<SettingsRecord>> record_for(const platform::ConfinedRoot& root,
                                                 std::span<const PlannedFile> plan) {
    const auto earlier = read_settings_record(root);
    SettingsRecord record;
    bool backed_up = false;
    for (const auto game_file : kPlayerConfigFiles) {
        const auto kept = safe_metadata(root, backup_name(game_file));
        if (!kept) return std::unexpected(kept.error());
        std::optional<std::vector<std::string>> digests(std::in_place);
        if (*kept) {
            if (!earlier) {
                digests.reset();
            } else if (const auto it = earlier->installed.find(game_file); it != earlier->installed.end()) {
                digests = it->second;
            }
        } else {
            const auto source = safe_metadata(root, game_file);
            if (!source) return std::unexpected(source.error());
            if (!*source || !(*source)->is_regular()) continue;
        }
        backed_up = true;
        const auto shipped = std::ranges::find(plan, game_file, &PlannedFile::path);
        if (digests && shipped != plan.end()) digests->emplace_back(shipped->sha256());
        if (!digests || !digests->empty()) record.installed.emplace(std::string(game_file), std::move(digests));
    }
    if (!backed_up) return std::nullopt;
    return record;
}

}  // namespace

Result<PlayerConfigBackup> backup_player_config(GameRoot root, std::span<const PlannedFile> plan) {
    const auto record = record_for(*root, plan);
    if (!record) return std::unexpected(record.error());
    if (!*record) return PlayerConfigBackup{std::move(root)};
    // The record stands whole before any backup: a backup is never
    // without one that tells what comes over its file.
    if (auto made = ensure_parent(*root, kSettingsRecord); !made) return std::unexpected(made.error());
    if (!write_settings_record(*root, **record)) return std::unexpected(write_error());

    for (const auto game_file : kPlayerConfigFiles) {
        const auto name = backup_name(game_file);
        const auto existing = safe_metadata(*root, name);
        if (!existing) return std::unexpected(existing.error());
        if (*existing) continue;

        const auto source = safe_metadata(*root, game_file);
        if (!source) return std::unexpected(source.error());
        if (!*source || !(*source)->is_regular()) continue;

        const auto bytes = read_whole(*root, game_file);
        if (!bytes || !replace_whole(*root, name + std::string(kWritingSuffix), name, *bytes)) {
            // Nothing was installed yet: the copies taken so far go, and the
            // record with them.
            restore_player_config(PlayerConfigBackup{root});
            return std::unexpected(write_error());
        }
    }
    return PlayerConfigBackup{std::move(root)};
}

void restore_player_config(const PlayerConfigBackup& backup) noexcept {
    settle_backups(*backup.root,
                   [](std::string_view, bool present, const std::optional<Bytes>& bytes, const Bytes& saved) {
                       return present && bytes && *bytes == saved ? Verdict::drop_backup : Verdict::put_back;
                   });
}

}  // namespace marlin::updater
