// What start-up builds the services from. lib::run fills it from the
// deployment settings of this build; tests pass their own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/api/api_client.hpp"
#include "core/models/error_record.hpp"
#include "core/platform/os_error.hpp"
#include "core/platform/process.hpp"
#include "core/portal/site_settings.hpp"
#include "core/presence/worker.hpp"
#include "core/self_update/installer_handoff.hpp"
#include "core/self_update/settings.hpp"
#include "core/session/credential_store.hpp"
#include "core/session/session_manager.hpp"

namespace marlin::lib {

struct ShellSettings {
    // The API base address every client is built from; always HTTPS.
    std::string api_base;
    // A CA file trusted besides the system store; empty for none.
    std::string trust_anchors;
    // How long each API request may take; the launcher's own limits.
    api::RequestLimits api_limits;
    // The manifest verification key text.
    std::string manifest_key;
    // The object-storage hosts the update channel may redirect downloads to.
    std::string storage_host_suffix;
    portal::SiteSettings site;
    session::SessionSettings session;
    self_update::SelfUpdateSettings self_update;
    presence::WorkerSettings presence;
    std::function<self_update::InstallerHandoff()> installer_handoff;
    // The launcher's data folder.
    std::function<platform::OsResult<std::filesystem::path>()> data_folder;
    // Tells which recorded game clients still run, for both editions and
    // the presence feed; must outlive the shell.
    const platform::ProcessTable* processes = &platform::system_process_table();
    // Opens the credential entry of the remembered session. `label` gives
    // the entry's readable name, asked again at each save.
    std::function<Result<std::shared_ptr<session::CredentialStore>>(std::string_view service, std::string_view user,
                                                                    std::function<std::string()> label)>
        open_credentials;
};

}  // namespace marlin::lib
