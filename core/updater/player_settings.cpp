#include "core/updater/player_settings.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/crypto/sha256.hpp"

namespace marlin::updater {

namespace {

std::string backup_name(std::string_view game_file) {
    std::string name(kPlayerConfigFolder);
    name += '/';
    name += game_file.substr(game_file.rfind('/') + 1);
    return name;
}

std::optional<std::vector<std::uint8_t>> read_whole(const platform::ConfinedRoot& root, std::string_view path) {
    auto file = root.open_read(path);
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 65'536> buffer{};
    for (;;) {
        const auto got = file->read(buffer);
        if (!got) return std::nullopt;
        if (*got == 0) return bytes;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    }
}

// Never through a second name: one swapped in could be that of a file
// outside the game folder, which must not receive the player's bytes.
bool write_whole(const platform::ConfinedRoot& root, std::string_view path, std::span<const std::uint8_t> bytes) {
    auto file = root.open_write(path, platform::WriteMode::keep);
    if (!file) return false;
    const auto stat = file->stat();
    if (!stat || stat->links != 1) return false;
    if (!file->truncate(0)) return false;
    if (!bytes.empty() && !file->write_all(bytes)) return false;
    if (!file->flush()) return false;
    return file->close().has_value();
}

using Bytes = std::vector<std::uint8_t>;

// The game's file is replaced as an entry, not written: whatever stands
// under its name now (a second name of an outside file included) is left as
// it is. The backup goes once its bytes are back.
void put_back(const platform::ConfinedRoot& root, std::string_view game_file, const std::string& name,
              std::span<const std::uint8_t> saved) {
    const std::string staged = name + std::string(kRestoreSuffix);
    (void)root.remove_file(staged);
    if (write_whole(root, staged, saved) && root.rename(staged, game_file)) {
        (void)root.remove_file(name);
    } else {
        (void)root.remove_file(staged);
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
    } catch (...) {
        // An allocation failure leaves the remaining backups for the next job.
    }
}

// What the plan ships under `game_file`, or none.
std::optional<std::string_view> shipped_digest(std::span<const PlannedFile> plan, std::string_view game_file) {
    for (const PlannedFile& item : plan) {
        if (item.path() == game_file) return item.sha256();
    }
    return std::nullopt;
}

}  // namespace

void restore_earlier_backups(const platform::ConfinedRoot& root, std::span<const PlannedFile> plan) noexcept {
    settle_backups(
        root, [plan](std::string_view game_file, bool present, const std::optional<Bytes>& bytes, const Bytes& saved) {
            if (!present) return Verdict::put_back;
            if (!bytes) return Verdict::keep_backup;
            const auto shipped = shipped_digest(plan, game_file);
            const bool installed = shipped && crypto::sha256_hex(crypto::ByteView(*bytes)) == *shipped;
            return installed && *bytes != saved ? Verdict::put_back : Verdict::drop_backup;
        });
}

Result<PlayerConfigBackup> backup_player_config(GameRoot root) {
    for (const auto game_file : kPlayerConfigFiles) {
        const auto name = backup_name(game_file);
        const auto existing = safe_metadata(*root, name);
        if (!existing) return std::unexpected(existing.error());
        if (*existing) continue;

        const auto source = safe_metadata(*root, game_file);
        if (!source) return std::unexpected(source.error());
        if (!*source || !(*source)->is_regular()) continue;

        if (auto made = ensure_parent(*root, name); !made) return std::unexpected(made.error());
        const auto bytes = read_whole(*root, game_file);
        if (!bytes || !write_whole(*root, name, *bytes)) {
            // A half-written copy would be taken for a good one by the next job.
            (void)root->remove_file(name);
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
