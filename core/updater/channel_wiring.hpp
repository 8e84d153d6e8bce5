// Connects an updater to its update channel: where its manifest and
// signature come from, and the download task each planned file runs.
#pragma once

#include <memory>
#include <string>

#include "core/api/api_client.hpp"
#include "core/updater/download_context.hpp"
#include "core/updater/update_channel.hpp"
#include "core/updater/updater.hpp"

namespace marlin::updater {

// `session` prepares the authorised requests; `storage_host_suffix` is the
// deployment's accepted object-storage host suffix; `limits` are the time-outs
// of each file transfer (tests shorten them). Call before the updater is
// shared. The download task holds the updater weakly, so the
// two never keep each other alive.
void connect_update_channel(const std::shared_ptr<Updater>& updater, api::ApiClient api,
                            std::shared_ptr<AuthorisedSource> session, std::string storage_host_suffix,
                            DownloadLimits limits = {});

}  // namespace marlin::updater
