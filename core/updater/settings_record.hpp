// The record a job writes beside its backups of the player's settings
// files, before it installs anything: what it installs over each of them.
// A later job that finds the backups of a job that never ended tells by it
// whether a settings file still holds what that job put there (the backup
// goes back) or something the player wrote since (the player's file stays),
// whatever the channel publishes by then.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/confined_root.hpp"

namespace marlin::updater {

struct SettingsRecord {
    // By a settings file's game path: the digests update jobs installed
    // over it since its backup was taken, or none when that is not known
    // (the backup outlived the record of the job that took it). A file
    // without an entry had nothing installed over it.
    std::map<std::string, std::optional<std::vector<std::string>>, std::less<>> installed;
};

// The record in the staging folder; none when there is none or it cannot
// be read whole.
std::optional<SettingsRecord> read_settings_record(const platform::ConfinedRoot& root);

// Writes the record whole under a staging name and moves it into place.
bool write_settings_record(const platform::ConfinedRoot& root, const SettingsRecord& record);

}  // namespace marlin::updater
