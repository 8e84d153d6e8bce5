/*
 * Gives the updater its session and a source built on that same session, then installs a closure
 * that makes a new DownloadContext for each planned file and hands it to download_entry_task.
 */
#include "core/updater/channel_wiring.hpp"

#include <utility>

#include "core/updater/download_entry.hpp"
#include "core/updater/fetch_update_resource.hpp"
#include "core/updater/job_download_progress.hpp"

namespace marlin::updater {

void connect_update_channel(const std::shared_ptr<Updater>& updater, api::ApiClient api,
                            std::shared_ptr<AuthorisedSource> session, std::string storage_host_suffix,
                            DownloadLimits limits) {
    updater->session = session;
    updater->api = std::make_shared<AuthorisedUpdateSource>(api, session);
    std::weak_ptr<Updater> weak = updater;
    updater->download_task = [weak, api = std::move(api), suffix = std::move(storage_host_suffix), limits](
                                 PlanEntry item, GameRoot root,
                                 const runtime::CancelToken& cancel) -> Result<DownloadStep> {
        // The lock fails once the updater has no owner left, and the file then ends with the
        // download error. Otherwise the context keeps it alive.
        auto owner = weak.lock();
        if (!owner) return std::unexpected(download_error());
        DownloadContext context{owner, api, std::make_shared<StatusDownloadProgress>(owner->status), suffix, limits};
        return download_entry_task(std::move(item), context, std::move(root), cancel);
    };
}

}  // namespace marlin::updater
