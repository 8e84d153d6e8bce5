// GameManager::launch: the flow of one launch, from the launch permit to a
// recorded, visible client. It works on one copy of the edition's
// configuration, taken at its start, and writes back only the running-
// client list and the presence marks.

#include <algorithm>
#include <optional>
#include <utility>

#include "core/game/game_manager.hpp"
#include "core/game/launches/launch_services.hpp"
#include "core/game/launches/log_domain.hpp"
#include "core/game/launches/play_progress.hpp"
#include "core/game/launches/running_clients.hpp"
#include "core/game/launches/ticket_checks.hpp"
#include "core/platform/log.hpp"
#include "core/runtime/spawn.hpp"
#include "core/session/session_manager.hpp"
#include "core/updater/updater.hpp"

namespace marlin::game {

namespace {

// A dropped task gives up between steps; nobody reads its answer.
models::Unexpected abandoned() noexcept { return models::fail(Code::GAME_START_FAILED); }

// The second look at the client files: a file that changed since the first
// one stops the launch and shows in the updater's status.
Result<launches::ClientFiles> files_unchanged(const GameManager& manager, const std::filesystem::path& folder,
                                              const std::vector<ClientFileState>& first, updater::Updater& updater) {
    auto files = launches::check_client_files(manager.system_layout, folder);
    if (!files) return std::unexpected(files.error());
    const auto second = GameManager::collect_client_paths(*files);
    if (!second || *second != first) {
        updater.status.mark_changed();
        return models::fail(Code::UPDATE_CHANGED);
    }
    return files;
}

}  // namespace

Result<void> GameManager::watch_game_process(const models::Instance& client, const launches::LaunchServices& services,
                                             const runtime::CancelToken& cancel) const {
    auto windows = services.windows ? services.windows() : nullptr;
    if (!windows) return models::fail(Code::GAME_WINDOW_TIMEOUT);
    return launches::watch_game_process(client, *windows, services.watch, *services.clock, *processes_, cancel);
}

Result<bool> GameManager::launch(session::SessionManager& session, updater::Updater& updater, const std::string& key,
                                 bool with_account, launches::PlayProgress& progress,
                                 const launches::LaunchServices& services, const runtime::CancelToken& cancel) {
    auto permit = launch_permit.try_acquire();
    if (!permit) return models::fail(Code::GAME_LAUNCH_BUSY);
    try {
        game::Config copy = *config_lock.lock();

        if (auto live = session.ensure_session(cancel); !live) return std::unexpected(live.error());
        if (cancel.is_cancelled()) return abandoned();
        launches::prune_dead_instances(copy.instances, *processes_);
        if (auto slots = launches::check_instance_slots(system_layout, copy.instances, key); !slots) {
            return std::unexpected(slots.error());
        }
        if (!copy.settings.gameFolder) return models::fail(Code::GAME_FOLDER_REQUIRED);
        const std::filesystem::path folder = *copy.settings.gameFolder;

        // The assessment compares each file with the variant the player chose.
        updater.set_low_spec_textures(copy.settings.lowSpecTextures);
        if (auto current = prepare_launch_update(folder, updater, !copy.instances.empty()); !current) {
            return std::unexpected(current.error());
        }
        if (cancel.is_cancelled()) return abandoned();

        auto files = launches::check_client_files(system_layout, folder);
        if (!files) return std::unexpected(files.error());
        const auto first = collect_client_paths(*files);
        if (!first) return std::unexpected(first.error());

        std::optional<models::PlayTicket> ticket;
        if (!with_account) {
            if (auto live = session.ensure_session(cancel); !live) return std::unexpected(live.error());
        } else {
            auto answered = session.request_play_ticket(key, cancel);
            if (!answered) return std::unexpected(answered.error());
            const auto now = text::Instant::from_time_point(services.start.wall->now());
            if (auto valid = launches::validate(*answered, key, now); !valid) return std::unexpected(valid.error());
            ticket = std::move(*answered);
            const bool login_running = std::ranges::any_of(
                copy.instances, [&](const models::Instance& client) { return client.login == ticket->login; });
            if (login_running) return models::fail(Code::GAME_ALREADY_RUNNING);
        }
        if (cancel.is_cancelled()) return abandoned();

        auto checked = files_unchanged(*this, folder, *first, updater);
        if (!checked) return std::unexpected(checked.error());

        launches::mark_launching(launch_registry, key, progress);

        launches::StartRequest request;
        request.files = std::move(*checked);
        request.launch_key = key;
        request.ticket = std::move(ticket);
        request.system_layout = system_layout;
        ticket.reset();  // NOLINT(bugprone-use-after-move): the moved-from remainder goes at once
        auto start_job = runtime::spawn_blocking(
            [request = std::move(request), &services]() mutable {
                return launches::start_client_blocking(std::move(request), services.start);
            });
        auto start_outcome = start_job.join_result();
        if (!start_outcome) return models::fail(Code::GAME_START_FAILED);
        if (!*start_outcome) return std::unexpected(start_outcome->error());
        const launches::StartedProcess started = std::move(**start_outcome);

        copy.instances.push_back(started.instance);
        if (auto saved = after_launch(copy.instances); !saved) return std::unexpected(saved.error());
        if (started.ticketExpired) return models::fail(Code::TICKET_EXPIRED);

        auto watch_job = runtime::spawn_blocking([this, client = started.instance, &services, cancel] {
            return watch_game_process(client, services, cancel);
        });
        auto watched = watch_job.join_result();
        if (cancel.is_cancelled()) return abandoned();
        const Result<void> seen = watched ? *watched : Result<void>(models::fail(Code::GAME_START_FAILED));
        if (!seen) {
            launches::prune_dead_instances(copy.instances, *processes_);
            if (auto saved = after_launch(copy.instances); !saved) return std::unexpected(saved.error());
            return std::unexpected(seen.error());
        }

        {
            auto config = config_lock.lock();
            std::vector<std::size_t> marked;
            for (std::size_t i = 0; i < config->instances.size(); ++i) {
                models::Instance& client = config->instances[i];
                if (client.gameAccountId == key && !client.presenceReady) {
                    client.presenceReady = true;
                    marked.push_back(i);
                }
            }
            if (auto saved = save_config(*config); !saved) {
                for (const std::size_t i : marked) config->instances[i].presenceReady = false;
                return std::unexpected(saved.error());
            }
        }
        return copy.settings.closeOnPlay;
    } catch (...) {
        platform::log::caught(launches::kLogDomain, "launch");
        return models::fail(Code::GAME_START_FAILED);
    }
}

}  // namespace marlin::game
