#include "core/self_update/installer_handoff.hpp"

#include <utility>

#include "core/platform/log.hpp"
#include "core/platform/private_folder.hpp"
#include "core/platform/user_folders.hpp"
#include "core/self_update/download_url.hpp"

namespace marlin::self_update {

namespace {
constexpr std::string_view kLogDomain = "marlin-self-update";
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
    const auto base = platform::private_work_base(env_);
    if (!base) return failed(base.error());
    auto folder = platform::PrivateFolder::create(*base, "l2marlin-update-");
    if (!folder) return failed(folder.error());
    const auto program = folder->write_new_file(installer_file_name(package.release.version_text()), package.installer);
    if (!program) {
        folder->remove();
        return failed(program.error());
    }
    if (const auto started = starter_->start_detached(*program, arguments); !started) {
        folder->remove();
        return failed(started.error());
    }
    exit_->exit_now(0);
    return {};
}

}  // namespace marlin::self_update
