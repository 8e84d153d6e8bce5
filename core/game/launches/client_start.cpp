/*
 * Opens a guard session, builds the command line around its token, starts the client and answers
 * with its pid and creation time once the guard has confirmed it. Both ways of starting share
 * run_client and confirm_child; the one with a ticket adds expiry checks and early wipes around
 * them. The session comes first because its token is a word of the command line, and as a local it
 * lasts until the verdict is in. Exceptions thrown after it is opened become GAME_START_FAILED.
 */
#include "core/game/launches/client_start.hpp"

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/game/launches/command_line.hpp"
#include "core/game/launches/log_domain.hpp"
#include "core/game/launches/ticket_checks.hpp"
#include "core/platform/log.hpp"

namespace marlin::launches {

namespace {

text::Instant now_of(const StartServices& services) { return text::Instant::from_time_point(services.wall->now()); }

// Owns the words of a command line and wipes them however the start ends.
class Arguments {
public:
    explicit Arguments(std::vector<SecretString> words) : words_(std::move(words)) {}
    // A copy would be a second set of secret buffers that wiping this one does not reach.
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    ~Arguments() { wipe(); }

    void wipe() noexcept { wipe_arguments(words_); }

    // The views point into words_, so they must not be read after a wipe or after this object is
    // gone.
    std::vector<std::string_view> views() const {
        std::vector<std::string_view> out;
        out.reserve(words_.size());
        for (const SecretString& word : words_) out.emplace_back(word.data(), word.size());
        return out;
    }

private:
    std::vector<SecretString> words_;
};

// The shell step: the policy, then the start itself.
Result<platform::ChildProcess> run_client(const StartRequest& request, const Arguments& arguments,
                                          const StartServices& services) {
    // Asked before anything is started, so a refusal leaves no process to end.
    if (!services.elevation->approve(request.files.executable)) return models::fail(Code::GAME_UAC_CANCELLED);
    const std::vector<std::string_view> words = arguments.views();
    auto child = platform::start_child(request.files.executable, words, request.files.working_folder);
    if (!child) {
        platform::log::warning(kLogDomain, child.error().what);
        return models::fail(Code::GAME_START_FAILED);
    }
    return std::move(*child);
}

// Hands the child to the guard and reads its identity: a failed verdict
// kills it, an unreadable creation time leaves it running.
Result<std::uint64_t> confirm_child(guard::GuardSession& session, platform::ChildProcess& child,
                                    const StartServices& services) {
    if (auto verdict = guard::confirm(session, child.pid()); !verdict) {
        child.kill();
        return std::unexpected(verdict.error());
    }
    // Read only after the verdict. A client that was confirmed but has ended by now has no
    // creation time either and also gives GAME_START_FAILED.
    const auto created = process_creation_time(child, *services.processes);
    if (!created) return models::fail(Code::GAME_START_FAILED);
    return *created;
}

}  // namespace

std::optional<std::uint64_t> process_creation_time(const platform::ChildProcess& child,
                                                   const platform::ProcessTable& processes) {
    // Once the child has ended its pid no longer identifies it and may pass to another process, so
    // the table is not asked.
    if (child.has_ended()) return std::nullopt;
    return processes.creation_time(child.pid());
}

Result<StartedProcess> start_without_ticket(StartRequest& request, const std::string& launch_key,
                                            const StartServices& services) {
    auto session = guard::start(services.guard, *services.random);
    if (!session) return std::unexpected(session.error());
    try {
        const Arguments arguments(client_arguments(session->token().view()));
        auto child = run_client(request, arguments, services);
        if (!child) return std::unexpected(child.error());
        const auto created = confirm_child(*session, *child, services);
        if (!created) return std::unexpected(created.error());

        StartedProcess started;
        // Without a ticket there is no account id, so the launch key takes its place in the
        // instance.
        started.instance.gameAccountId = launch_key;
        started.instance.pid = child->pid();
        started.instance.createdAt = *created;
        return started;
    } catch (...) {
        platform::log::caught(kLogDomain, "client start");
        return models::fail(Code::GAME_START_FAILED);
    }
}

Result<StartedProcess> start_with_ticket(StartRequest& request, models::PlayTicket ticket,
                                         const StartServices& services) {
    // Checked before the guard is opened, so a ticket that is already out of date costs no
    // session.
    if (auto expiry = check_expiry(ticket, now_of(services)); !expiry) return std::unexpected(expiry.error());
    if (ticket.guard) {
        // Checked again here, then dropped (its release wipes the token):
        // nothing of it reaches the guard or the command line.
        const models::GuardBootstrap bootstrap = std::move(*ticket.guard);
        // Moving out of an optional leaves it engaged; the reset is what drops the guard data from
        // the ticket.
        ticket.guard.reset();
        if (auto checked = validate(bootstrap, now_of(services)); !checked) return std::unexpected(checked.error());
    }

    auto session = guard::start(services.guard, *services.random);
    if (!session) return std::unexpected(session.error());
    try {
        Arguments arguments(client_arguments(ticket.login, ticket.ticket.view(), session->token().view()));
        // Opening the guard takes time in which the ticket may run out. Returning here starts
        // nothing, and the destructor of `arguments` wipes the words.
        if (auto expiry = check_expiry(ticket, now_of(services)); !expiry) return std::unexpected(expiry.error());

        auto child = run_client(request, arguments, services);
        if (!child) return std::unexpected(child.error());
        // The words have served their purpose once the child is started. Wiping them now keeps the
        // ticket out of this buffer while confirm_child waits for the verdict.
        arguments.wipe();
        // Too late to stop the start, so the outcome is only recorded. The flag is true for any
        // failure of the check, an unreadable expiry included.
        const bool expired = !check_expiry(ticket, now_of(services));

        StartedProcess started;
        started.instance.gameAccountId = ticket.gameAccountId;
        started.instance.login = ticket.login;
        started.ticketExpired = expired;
        // Wiped before the wait for the verdict as well. The account id and login were copied
        // above, and the expiry check that needs the ticket is done.
        ticket.ticket.wipe();

        const auto created = confirm_child(*session, *child, services);
        if (!created) return std::unexpected(created.error());
        started.instance.pid = child->pid();
        started.instance.createdAt = *created;
        return started;
    } catch (...) {
        platform::log::caught(kLogDomain, "client start");
        return models::fail(Code::GAME_START_FAILED);
    }
}

// Takes the request by value because the ticket is moved out of it; the reset then leaves the
// request without one, and the ticket travels on as a separate argument.
Result<StartedProcess> start_client_blocking(StartRequest request, const StartServices& services) {
    if (request.ticket) {
        models::PlayTicket ticket = std::move(*request.ticket);
        request.ticket.reset();
        return start_with_ticket(request, std::move(ticket), services);
    }
    const std::string key = request.launch_key;
    return start_without_ticket(request, key, services);
}

}  // namespace marlin::launches
