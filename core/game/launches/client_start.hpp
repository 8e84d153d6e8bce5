// Starting the game client: the guard is opened, the client is started
// with its command line in its own folder, its process id goes to the
// guard and the start waits for the verdict. A failed verdict ends the
// client; a confirmed one is answered with what identifies it later (its
// process id and creation time). Blocking: runs on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/game/guard/guard.hpp"
#include "core/game/launches/client_files.hpp"
#include "core/game/launches/elevation_policy.hpp"
#include "core/models/account_records.hpp"
#include "core/models/error_record.hpp"
#include "core/models/game_instance.hpp"
#include "core/platform/child_process.hpp"
#include "core/platform/process.hpp"
#include "core/platform/random_source.hpp"
#include "core/runtime/wall_clock.hpp"

namespace marlin::launches {

struct StartRequest {
    // The executable and its folder (the working folder) come from here.
    ClientFiles files;
    std::string launch_key;
    // A validated ticket, or none for a start without one. Its release
    // wipes the ticket text.
    std::optional<models::PlayTicket> ticket;
    bool system_layout = true;
};

struct StartedProcess {
    // gameAccountId, login, pid, createdAt; presenceReady false.
    models::Instance instance;
    // The ticket was no longer valid right after the client was started.
    bool ticketExpired = false;
};

// What a start needs besides its request; everything must outlive it.
struct StartServices {
    guard::GuardSettings guard;
    ElevationPolicy* elevation = &no_elevation();
    platform::RandomSource* random = &platform::system_random();
    const platform::ProcessTable* processes = &platform::system_process_table();
    const runtime::WallClock* wall = &runtime::real_wall_clock();
};

// The creation time of a started child that still runs (as the process
// checks will read it later), none otherwise.
std::optional<std::uint64_t> process_creation_time(const platform::ChildProcess& child,
                                                   const platform::ProcessTable& processes);

// "GAME_GUARD" when the guard cannot be opened (nothing is started), then
// "GAME_UAC_CANCELLED" when the policy declines and "GAME_START_FAILED"
// when the client cannot be started; a failed verdict kills the client and
// answers "GAME_GUARD"; an unreadable creation time answers
// "GAME_START_FAILED" and leaves the client running. The socket is gone
// when this returns, whatever the outcome.
Result<StartedProcess> start_without_ticket(StartRequest& request, const std::string& launch_key,
                                            const StartServices& services);

// The same with the ticket on the command line, checking its expiry first
// ("SERVICE_UNAVAILABLE" unreadable, "TICKET_EXPIRED"), its guard data
// again (then dropped: none of it reaches the client), the expiry once
// more right before the start and a last time after it, which only sets
// ticketExpired. Every buffer that held the ticket is wiped, on every path.
Result<StartedProcess> start_with_ticket(StartRequest& request, models::PlayTicket ticket,
                                         const StartServices& services);

// One of the two, by whether the request carries a ticket.
Result<StartedProcess> start_client_blocking(StartRequest request, const StartServices& services);

}  // namespace marlin::launches
