/*
 * Puts an installer's bytes into a fresh private folder, starts that file as a detached process
 * and ends the launcher. Folder, file and start follow in that order because each needs the one
 * before; a failed write or start removes the folder again before the error goes back. Clean-up is
 * a separate call that looks through the same bases for the same folder prefix.
 */
#include "core/self_update/installer_handoff.hpp"

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "core/platform/log.hpp"
#include "core/platform/private_folder.hpp"
#include "core/platform/user_folders.hpp"
#include "core/self_update/download_url.hpp"
#include "core/self_update/log_domain.hpp"

namespace marlin::self_update {

namespace {
// Creation and clean-up share this prefix: folders made under a different one would not be looked
// for by remove_leftovers.
constexpr std::string_view kFolderPrefix = "l2marlin-update-";
}  // namespace

InstallerHandoff::InstallerHandoff(platform::EnvLookup env, std::shared_ptr<platform::ProcessStarter> starter,
                                   std::shared_ptr<platform::ProcessExit> exit)
    : env_(std::move(env)), starter_(std::move(starter)), exit_(std::move(exit)) {}

InstallerHandoff InstallerHandoff::system() {
    return InstallerHandoff(platform::process_env(), platform::system_process_starter(),
                            platform::system_process_exit());
}

Result<void> InstallerHandoff::hand_over(const ReadyPackage& package, std::span<const std::string> arguments) const {
    const auto failed = [](const platform::OsError& error) {
        platform::log::warning(kLogDomain, error.what);
        return models::fail(Code::LAUNCHER_UPDATE_INSTALL);
    };
    // The runtime folder first, then the cache folder: the first whose
    // folders nobody else can rearrange.
    std::optional<platform::PrivateFolder> folder;
    // An empty env_ is not called; it gives no bases, so the loop is skipped and the call ends as
    // a failed installation.
    const auto bases = env_ ? platform::private_work_bases(env_) : std::vector<std::filesystem::path>{};
    for (const auto& base : bases) {
        auto made = platform::PrivateFolder::create(base, kFolderPrefix);
        if (made) {
            folder.emplace(std::move(*made));
            break;
        }
        // A base that refuses the folder costs a log line, and the next one is tried.
        platform::log::warning(kLogDomain, made.error().what);
    }
    if (!folder) return models::fail(Code::LAUNCHER_UPDATE_INSTALL);
    const auto program = folder->write_new_file(installer_file_name(package.release.version_text()), package.installer);
    if (!program) {
        folder->remove();
        return failed(program.error());
    }
    // The file is complete before the start, and its path comes from the write itself.
    if (const auto started = starter_->start_detached(*program, arguments); !started) {
        folder->remove();
        return failed(started.error());
    }
    // No remove() on this path: the started program's file lies in the folder.
    exit_->exit_now(0);
    return {};
}

std::size_t InstallerHandoff::remove_leftovers() const {
    std::size_t removed = 0;
    if (!env_) return removed;
    for (const auto& base : platform::private_work_bases(env_)) {
        removed += platform::PrivateFolder::remove_leftovers(base, kFolderPrefix);
    }
    return removed;
}

}  // namespace marlin::self_update
