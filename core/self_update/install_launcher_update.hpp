// Installing the verified launcher update: only while no game client of
// either edition runs or is being started and no game update job runs;
// game launches stay blocked until the hand-over is done. Normally the
// process ends inside.
#pragma once

#include "core/game/game_manager.hpp"
#include "core/models/error_record.hpp"
#include "core/self_update/self_updater.hpp"
#include "core/updater/job_runner.hpp"

namespace marlin::self_update {

// In this order: each edition's ensure_no_game_running (its error as it
// is; the K208 permit given back when the K740 one fails); the editions'
// update jobs ("LAUNCHER_UPDATE_BUSY" when one runs, looked at without
// taking its permit); the self-update's own permit ("LAUNCHER_UPDATE_BUSY");
// the ready package ("LAUNCHER_UPDATE_NOT_READY"). None of these changes
// the status. Then "installing", and on a blocking thread the package is
// verified again and handed over to its installer.
//
// Coming back: a start that failed puts the package back, "ready" with the
// error "LAUNCHER_UPDATE_INSTALL", which is returned. A package that no
// longer matches its signature, or a job that was lost, leaves no package:
// "error" with "LAUNCHER_UPDATE_INSTALL". A hand-over that succeeded
// without the process ending puts the package back as "ready" and returns
// success. Permits are given back in the order: own, K740, K208.
Result<void> install_launcher_update(game::GameManager& game, game::GameManager& test, const updater::JobRunner& client,
                                     const updater::JobRunner& test_updater, SelfUpdater& updater);

}  // namespace marlin::self_update
