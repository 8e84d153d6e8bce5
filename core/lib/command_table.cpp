/*
 * Maps command names to their bodies and runs the one an invocation asks for. A sync command runs
 * to its end on the calling thread, while an async one is handed to a spawned task and may answer
 * after the handler has returned. Both ways go through run_body, which keeps a body's exceptions
 * from leaving it.
 */
#include "core/lib/command_table.hpp"

#include <array>

#include "core/lib/commands.hpp"
#include "core/lib/log_domain.hpp"
#include "core/platform/log.hpp"
#include "core/runtime/spawn.hpp"

namespace marlin::lib {

namespace {

using enum CommandMode;

// The size is written out and must follow the list: one entry too many does not compile, while one
// too few leaves an entry made from empty braces at the end.
constexpr std::array<CommandEntry, 35> kCommands{{
    {"login", async, commands::login},
    {"login_2fa", async, commands::login_2fa},
    {"logout", async, commands::logout},
    {"get_me", async, commands::get_me},
    {"get_accounts", async, commands::get_accounts},
    {"restore_session", async, commands::restore_session},
    {"open_web", sync, commands::open_web},
    {"get_status", async, commands::get_status},
    {"get_news_image", async, commands::get_news_image},
    {"open_news", sync, commands::open_news},
    {"check_launcher_update", async, commands::check_launcher_update},
    {"install_launcher_update", async, commands::install_launcher_update},
    {"launcher_update_status", sync, commands::launcher_update_status},
    {"launcher_info", async, commands::launcher_info},
    {"set_language", async, commands::set_language},
    {"set_discord_presence", async, commands::set_discord_presence},
    {"set_start_with_windows", sync, commands::set_start_with_windows},
    {"third_party_licenses", sync, commands::third_party_licenses},
    {"remember_account", async, commands::remember_account},
    {"game_settings", async, commands::game_settings},
    {"choose_game_folder", async, commands::choose_game_folder},
    {"set_close_on_play", async, commands::set_close_on_play},
    {"set_low_spec_textures", async, commands::set_low_spec_textures},
    {"update_client", async, commands::update_client},
    {"assess_client", async, commands::assess_client},
    {"update_status", async, commands::update_status},
    {"pause_update", sync, commands::pause_update},
    {"launch_status", sync, commands::launch_status},
    {"play", async, commands::play},
    {"test_client_settings", async, commands::test_client_settings},
    {"choose_test_client_folder", async, commands::choose_test_client_folder},
    {"test_client_update", async, commands::test_client_update},
    {"test_client_status", async, commands::test_client_status},
    {"test_client_pause", async, commands::test_client_pause},
    {"test_client_play", async, commands::test_client_play},
}};

// Logs whatever a body throws, so that it reaches neither the caller of a sync command nor the
// task of an async one.
void run_body(const CommandEntry& entry, CommandCall& call) {
    try {
        entry.body(call);
    } catch (...) {
        // The responder answers a call that a body left unanswered.
        platform::log::caught(kLogDomain, "a command body failed");
    }
}

}  // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const CommandEntry> command_table() { return kCommands; }

bool invoke_handler(Shell& shell, framework::Invocation& invocation) {
    const CommandEntry* entry = nullptr;
    for (const CommandEntry& candidate : kCommands) {
        // The search goes on after a match, so names must be unique: of two equal ones the later
        // would win.
        if (candidate.name == invocation.command) entry = &candidate;
    }
    // Decided before the invocation is moved from, so on false the caller still has it whole and
    // can answer it.
    if (entry == nullptr) return false;
    if (entry->mode == sync) {
        CommandCall call(shell, std::move(invocation));
        run_body(*entry, call);
        return true;
    }
    // The task can outlive this function, so it shares ownership of the call. The entry is a plain
    // pointer into the static table, but the shell is held by reference and must outlive the task.
    auto call = std::make_shared<CommandCall>(shell, std::move(invocation));
    (void)runtime::spawn([entry, call] { run_body(*entry, *call); });
    return true;
}

}  // namespace marlin::lib
