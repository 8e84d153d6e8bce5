/*
 * Runs a download's stages in turn on the calling thread, whatever slot each names.
 */
#include "core/updater/download_step.hpp"

namespace marlin::updater {

Result<InstalledFile> run_download_steps(Result<DownloadStep> first, const runtime::CancelToken& cancel) {
    Result<DownloadStep> step = std::move(first);
    while (step && !step->done()) {
        // Moved out first, because the assignment below replaces the step that held it.
        DownloadStep::Next next = step->take_next();
        step = next(cancel);
    }
    if (!step) return std::unexpected(step.error());
    return std::move(step->installed());
}

}  // namespace marlin::updater
