#include "core/self_update/install_launcher_update.hpp"

#include <utility>

#include "core/platform/log.hpp"
#include "core/runtime/spawn.hpp"
#include "core/self_update/log_domain.hpp"

namespace marlin::self_update {

namespace {

Result<void> install(game::GameManager& game, game::GameManager& test, const updater::JobRunner& client,
                     const updater::JobRunner& test_updater, SelfUpdater& updater) {
    // Declared in this order so that they are given back in the reverse.
    auto k208 = game.ensure_no_game_running();
    if (!k208) return std::unexpected(k208.error());
    auto k740 = test.ensure_no_game_running();
    if (!k740) return std::unexpected(k740.error());
    if (client.is_busy() || test_updater.is_busy()) return models::fail(Code::LAUNCHER_UPDATE_BUSY);
    auto own = updater.busy_permit.try_acquire();
    if (!own) return models::fail(Code::LAUNCHER_UPDATE_BUSY);
    auto package = updater.take_ready_package();
    if (!package) return models::fail(Code::LAUNCHER_UPDATE_NOT_READY);

    updater.mark_installing();
    runtime::TaskOutcome<InstallAttempt> joined = std::unexpected(runtime::JoinError::cancel());
    try {
        auto job = runtime::spawn_blocking([&updater, package = std::move(*package)]() mutable {
            return updater.install_package_blocking(std::move(package));
        });
        joined = job.join_result();
    } catch (...) {
        platform::log::caught(kLogDomain, "launcher update installation job");
    }
    if (!joined) {
        updater.mark_error(ErrorRecord::of(Code::LAUNCHER_UPDATE_INSTALL));
        return models::fail(Code::LAUNCHER_UPDATE_INSTALL);
    }
    InstallAttempt attempt = std::move(*joined);
    if (!attempt.verified) {
        // Bytes that no longer match their signature are not offered again.
        updater.mark_error(ErrorRecord::of(Code::LAUNCHER_UPDATE_INSTALL));
        return models::fail(Code::LAUNCHER_UPDATE_INSTALL);
    }
    updater.store_ready_package(std::move(attempt.package));
    if (!attempt.outcome) {
        updater.mark_ready_with_error(ErrorRecord::of(Code::LAUNCHER_UPDATE_INSTALL));
        return models::fail(Code::LAUNCHER_UPDATE_INSTALL);
    }
    // The installer runs but this process did not end: the package is
    // back in the slot, so the status says so rather than "installing"
    // for the rest of the run.
    updater.mark_ready();
    return {};
}

}  // namespace

Result<void> install_launcher_update(game::GameManager& game, game::GameManager& test, const updater::JobRunner& client,
                                     const updater::JobRunner& test_updater, SelfUpdater& updater) {
    try {
        return install(game, test, client, test_updater, updater);
    } catch (...) {
        platform::log::caught(kLogDomain, "launcher update installation");
        return models::fail(Code::LAUNCHER_UPDATE_INSTALL);
    }
}

}  // namespace marlin::self_update
