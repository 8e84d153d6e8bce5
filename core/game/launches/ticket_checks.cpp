/*
 * Vets a play ticket and its guard data, stopping at the first failure. The ticket's validate
 * hands any guard data to the other overload, then compares account, login and ticket text, and
 * ends in check_expiry, which can also be called alone. One `now` is passed through all of them,
 * so both expiries are judged against the same instant.
 */
#include "core/game/launches/ticket_checks.hpp"

#include <algorithm>
#include <optional>

#include "core/models/ticket_window.hpp"
#include "core/net/url.hpp"

namespace marlin::launches {

namespace {

constexpr std::size_t kMaxBootstrapUrl = 512;
constexpr std::size_t kMinBootstrapToken = 160;
constexpr std::size_t kMaxBootstrapToken = 256;
constexpr std::size_t kMinLogin = 4;
constexpr std::size_t kMaxLogin = 14;
constexpr std::size_t kTicketLength = 16;

// Plain ASCII ranges, independent of the locale, so accented letters never pass as letters.
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_lower(char c) noexcept { return c >= 'a' && c <= 'z'; }
constexpr bool is_letter(char c) noexcept { return is_lower(c) || (c >= 'A' && c <= 'Z'); }

template <class Rule>
bool all_bytes(std::string_view text, Rule rule) {
    // True for empty text, so the callers that need content test the length as well.
    return std::ranges::all_of(text, rule);
}

std::optional<text::Instant> read_instant(std::string_view text) {
    const auto parsed = text::DateTime::parse(text);
    if (!parsed) return std::nullopt;
    return parsed->instant();
}

models::Unexpected unavailable() noexcept { return models::fail(Code::SERVICE_UNAVAILABLE); }

}  // namespace

Result<void> check_expiry(const models::PlayTicket& ticket, text::Instant now) {
    const auto expires = read_instant(ticket.expiresAt);
    // Answered before the comparison, so "TICKET_EXPIRED" always means a readable time that has
    // been reached.
    if (!expires) return unavailable();
    if (*expires > now) return {};
    return models::fail(Code::TICKET_EXPIRED);
}

Result<void> validate(const models::PlayTicket& ticket, std::string_view requested_account, text::Instant now) {
    if (ticket.guard) {
        // Expired guard data answers "SERVICE_UNAVAILABLE" here, even when the ticket itself has
        // expired too.
        if (auto checked = validate(*ticket.guard, now); !checked) return checked;
    }
    if (ticket.gameAccountId != requested_account) return unavailable();

    const std::string_view login = ticket.login;
    if (login.size() < kMinLogin || login.size() > kMaxLogin) return unavailable();
    if (!all_bytes(login, [](char c) { return is_lower(c) || is_digit(c); })) return unavailable();

    const std::string_view secret = ticket.ticket.view();
    if (secret.size() != kTicketLength) return unavailable();
    if (!all_bytes(secret, [](char c) { return is_letter(c) || is_digit(c); })) return unavailable();

    // Last on purpose: "TICKET_EXPIRED" is reported only for a ticket that is well formed and
    // belongs to the requested account.
    return check_expiry(ticket, now);
}

Result<void> validate(const models::GuardBootstrap& bootstrap, text::Instant now) {
    const std::string_view url_text = bootstrap.url;
    const auto url = net::Url::parse(url_text);
    if (!url) return unavailable();
    const auto expires = read_instant(bootstrap.expiresAt);
    if (!expires) return unavailable();
    if (url->scheme() != "https") return unavailable();
    // The parser forgives spaces and controls around and inside the text;
    // the address as received may hold none of them.
    if (!all_bytes(url_text, [](char c) {
            // Where char is signed, bytes from 0x80 up would compare as negative and be refused;
            // the cast lets them through. Space (0x20) and delete (0x7f) fail.
            const auto byte = static_cast<unsigned char>(c);
            return byte >= 0x21 && byte != 0x7f;
        })) {
        return unavailable();
    }
    if (url->host().empty()) return unavailable();
    if (url->has_credentials()) return unavailable();
    if (url->query() || url->fragment()) return unavailable();
    // An exact comparison, so "/guard/" is refused.
    if (url->path() != "/guard") return unavailable();
    if (url_text.size() > kMaxBootstrapUrl) return unavailable();

    if (!(*expires > now)) return unavailable();
    const auto now_text = text::DateTime::from_instant(now);
    if (!now_text) return unavailable();
    const auto window_end = models::ticket_window_end(*now_text);
    if (!window_end) return unavailable();
    // The two ends differ: with now at 12:00:00 and the window ending at 12:03:00, an expiry of
    // 12:00:00 is refused, while 12:03:00 passes and anything later fails.
    if (*expires > window_end->instant()) return unavailable();

    const std::string_view token = bootstrap.token.view();
    if (token.size() < kMinBootstrapToken || token.size() > kMaxBootstrapToken) return unavailable();
    if (!token.starts_with("g1|")) return unavailable();
    // The bar has to be allowed throughout, since the required prefix contains one.
    if (!all_bytes(token, [](char c) { return c == '|' || is_letter(c) || is_digit(c); })) return unavailable();
    return {};
}

}  // namespace marlin::launches
