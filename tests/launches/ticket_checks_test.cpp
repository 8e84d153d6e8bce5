/*
 * Checks the rules a play ticket and its optional guard bootstrap must pass before use. Each table
 * row starts from a record that passes, changes it, and compares the resulting code, so a row
 * shows the effect of its own change. The time is a fixed instant, which lets expiries be tested
 * to the nanosecond. Within a ticket the guard is judged first and the expiry after the login, and
 * the first failure gives the code.
 */
#include "core/game/launches/ticket_checks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace marlin::launches {
namespace {

// 2026-03-01T12:00:00Z
constexpr text::Instant kNow{1'772'366'400, 0};
// The hexadecimal letters are lower case, so the row with the same account in upper case differs
// in nothing but case.
constexpr std::string_view kAccount = "0a1b2c3d-0000-4000-8000-00000000abcd";

// Fills up after the "g1|" tag with lower-case letters chosen by position: index 3 gives 'd',
// index 26 gives 'a' again. The final cut matters only for lengths below three.
std::string token_of(std::size_t length) {
    std::string token = "g1|";
    while (token.size() < length) token.push_back(static_cast<char>('a' + token.size() % 26));
    return token.substr(0, length);
}

// "https://" + labels of 'a' joined by '.' + ".example/guard", `size` bytes.
std::string long_url(std::size_t size) {
    const std::string tail = ".example/guard";
    std::string host;
    while (8 + host.size() + tail.size() < size) {
        if (!host.empty()) host.push_back('.');
        // Measured after the dot was added, so the dot is already paid for. The loop condition
        // leaves at least one byte before it, so the unsigned subtraction cannot wrap.
        const std::size_t room = size - 8 - tail.size() - host.size();
        host.append(std::min<std::size_t>(room, 60), 'a');
    }
    return "https://" + host + tail;
}

// Passes each bootstrap rule with some margin: 200 bytes lies between the token limits of 160 and
// 256, and the expiry is two minutes ahead where three are allowed.
models::GuardBootstrap good_bootstrap() {
    models::GuardBootstrap bootstrap;
    bootstrap.url = "https://guard.example:8443/guard";
    bootstrap.token = models::SecretText(token_of(200));
    bootstrap.expiresAt = "2026-03-01T12:02:00Z";
    return bootstrap;
}

// Passes without a guard, which is optional. The login has 8 characters, the ticket exactly 16,
// and the expiry is one minute after kNow.
models::PlayTicket good_ticket() {
    models::PlayTicket ticket;
    ticket.gameAccountId = std::string(kAccount);
    ticket.login = "player01";
    ticket.ticket = models::SecretText("AbBsCiHt73330084");
    ticket.expiresAt = "2026-03-01T12:01:00Z";
    return ticket;
}

// Turns success into "ok" so that one text column in the tables can hold both outcomes.
std::string code_of(const Result<void>& result) { return result ? "ok" : std::string(code_text(result.error().code)); }

TEST(TicketChecks, TicketRulesInTheirOrderAtTheirBoundaries) {
    struct Case {
        const char* name;
        std::function<void(models::PlayTicket&)> change;
        std::string_view code;
    };
    // The rows bracket each rule: a login has 4 to 14 lower-case letters or digits, a ticket
    // exactly 16 ASCII letters or digits, and the account must match byte for byte. Expiries are
    // compared as instants, so 14:00 at +02:00 equals 12:00Z and is expired. An expiry that cannot
    // be read gives a different code from one that has passed.
    const Case cases[] = {
        {"good", [](auto&) {}, "ok"},
        {"login of 4", [](auto& t) { t.login = "ab12"; }, "ok"},
        {"login of 14", [](auto& t) { t.login = "abcdefghij1234"; }, "ok"},
        {"login of 3", [](auto& t) { t.login = "ab1"; }, "SERVICE_UNAVAILABLE"},
        {"login of 15", [](auto& t) { t.login = "abcdefghij12345"; }, "SERVICE_UNAVAILABLE"},
        {"upper-case login", [](auto& t) { t.login = "Player01"; }, "SERVICE_UNAVAILABLE"},
        {"login with hyphen", [](auto& t) { t.login = "play-er"; }, "SERVICE_UNAVAILABLE"},
        {"login with underscore", [](auto& t) { t.login = "play_er"; }, "SERVICE_UNAVAILABLE"},
        {"login with a blank", [](auto& t) { t.login = "play er"; }, "SERVICE_UNAVAILABLE"},
        {"ticket of 15", [](auto& t) { t.ticket = models::SecretText("AbCdEfGh1234567"); }, "SERVICE_UNAVAILABLE"},
        {"ticket of 17", [](auto& t) { t.ticket = models::SecretText("AbFcGqDi784255752"); }, "SERVICE_UNAVAILABLE"},
        {"ticket with a blank", [](auto& t) { t.ticket = models::SecretText("AbCdEfGh 2345678"); },
         "SERVICE_UNAVAILABLE"},
        {"ticket with '-'", [](auto& t) { t.ticket = models::SecretText("AbCdEfGh-2345678"); }, "SERVICE_UNAVAILABLE"},
        {"ticket with a non-ASCII byte",
         [](auto& t) {
             // The two bytes of the accented letter bring this to 8 + 2 + 6 = 16 bytes, so the
             // length is right and only the byte rule can refuse it. The literal is split because
             // a hex escape would otherwise swallow the digits after it.
             t.ticket = models::SecretText(
                 "AbCdEfGh\xc3\xa9"
                 "345678");
         },
         "SERVICE_UNAVAILABLE"},
        {"account differing in case", [](auto& t) { t.gameAccountId = "0A1B2C3D-0000-4000-8000-00000000ABCD"; },
         "SERVICE_UNAVAILABLE"},
        {"other account", [](auto& t) { t.gameAccountId = "0a1b2c3d-0000-4000-8000-00000000abce"; },
         "SERVICE_UNAVAILABLE"},
        {"expiry equal to now", [](auto& t) { t.expiresAt = "2026-03-01T12:00:00Z"; }, "TICKET_EXPIRED"},
        {"expiry one nanosecond later", [](auto& t) { t.expiresAt = "2026-03-01T12:00:00.000000001Z"; }, "ok"},
        {"expiry equal to now at another offset", [](auto& t) { t.expiresAt = "2026-03-01T14:00:00+02:00"; },
         "TICKET_EXPIRED"},
        {"later by its offset", [](auto& t) { t.expiresAt = "2026-03-01T11:30:00-01:00"; }, "ok"},
        {"earlier by its offset", [](auto& t) { t.expiresAt = "2026-03-01T12:30:00+01:00"; }, "TICKET_EXPIRED"},
        {"unreadable expiry", [](auto& t) { t.expiresAt = "2026-03-01 12:01:00Z"; }, "SERVICE_UNAVAILABLE"},
        // The first failing rule answers: a bad login hides a past expiry.
        {"bad login before expiry",
         [](auto& t) {
             t.login = "x";
             t.expiresAt = "2020-01-01T00:00:00Z";
         },
         "SERVICE_UNAVAILABLE"},
        {"bad guard before everything",
         [](auto& t) {
             // Both the guard and the expiry are bad here; getting the guard's code instead of
             // TICKET_EXPIRED shows which is looked at first.
             t.guard = good_bootstrap();
             t.guard->url = "http://guard.example/guard";
             t.expiresAt = "2020-01-01T00:00:00Z";
         },
         "SERVICE_UNAVAILABLE"},
        {"good guard", [](auto& t) { t.guard = good_bootstrap(); }, "ok"},
    };
    for (const Case& c : cases) {
        // A fresh ticket for each row keeps one row's change from leaking into the next.
        models::PlayTicket ticket = good_ticket();
        c.change(ticket);
        EXPECT_EQ(code_of(validate(ticket, kAccount, kNow)), c.code) << c.name;
    }
}

TEST(TicketChecks, ExpiryAloneAnswersExpiredOrUnavailable) {
    models::PlayTicket ticket = good_ticket();
    ticket.login = "not valid at all";  // the expiry check reads nothing else
    EXPECT_EQ(code_of(check_expiry(ticket, kNow)), "ok");
    // An expiry equal to now is already expired: the ticket must end strictly later.
    ticket.expiresAt = "2026-03-01T12:00:00Z";
    const auto expired = check_expiry(ticket, kNow);
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error(), ErrorRecord::from_code("TICKET_EXPIRED"));
    EXPECT_FALSE(expired.error().offline);
    // An empty text is no instant at all, so it counts as a malformed answer and not as a passed
    // expiry.
    ticket.expiresAt = "";
    EXPECT_EQ(code_of(check_expiry(ticket, kNow)), "SERVICE_UNAVAILABLE");
}

TEST(TicketChecks, BootstrapRulesAtTheirBoundaries) {
    struct Case {
        const char* name;
        std::function<void(models::GuardBootstrap&)> change;
        std::string_view code;
    };
    // A bootstrap must expire after now and at most three minutes later, and unlike a ticket a
    // past expiry gives SERVICE_UNAVAILABLE. The path is compared once dot segments are resolved,
    // so /x/../guard passes while /Guard and /guard/ do not. The "g2" row keeps the length and the
    // '|', leaving the version tag as its only fault. Digits and a further '|' are allowed in a
    // token, a hyphen is not.
    const Case cases[] = {
        {"good", [](auto&) {}, "ok"},
        {"no port", [](auto& b) { b.url = "https://guard.example/guard"; }, "ok"},
        {"an address host", [](auto& b) { b.url = "https://10.0.0.1:1/guard"; }, "ok"},
        {"http", [](auto& b) { b.url = "http://guard.example/guard"; }, "SERVICE_UNAVAILABLE"},
        {"no scheme", [](auto& b) { b.url = "guard.example/guard"; }, "SERVICE_UNAVAILABLE"},
        {"user name", [](auto& b) { b.url = "https://u@guard.example/guard"; }, "SERVICE_UNAVAILABLE"},
        {"password only", [](auto& b) { b.url = "https://:p@guard.example/guard"; }, "SERVICE_UNAVAILABLE"},
        {"query", [](auto& b) { b.url = "https://guard.example/guard?a=1"; }, "SERVICE_UNAVAILABLE"},
        {"empty query", [](auto& b) { b.url = "https://guard.example/guard?"; }, "SERVICE_UNAVAILABLE"},
        {"empty fragment", [](auto& b) { b.url = "https://guard.example/guard#"; }, "SERVICE_UNAVAILABLE"},
        {"trailing slash", [](auto& b) { b.url = "https://guard.example/guard/"; }, "SERVICE_UNAVAILABLE"},
        {"other path", [](auto& b) { b.url = "https://guard.example/Guard"; }, "SERVICE_UNAVAILABLE"},
        {"dot segment reaching /guard", [](auto& b) { b.url = "https://guard.example/x/../guard"; }, "ok"},
        {"leading space", [](auto& b) { b.url = " https://guard.example/guard"; }, "SERVICE_UNAVAILABLE"},
        {"tab inside", [](auto& b) { b.url = "https://guard.example/gu\tard"; }, "SERVICE_UNAVAILABLE"},
        {"DEL", [](auto& b) { b.url = "https://guard.example/guard\x7f"; }, "SERVICE_UNAVAILABLE"},
        // A label of a host name may be 63 bytes at most.
        {"512 bytes", [](auto& b) { b.url = long_url(512); }, "ok"},
        {"513 bytes", [](auto& b) { b.url = long_url(513); }, "SERVICE_UNAVAILABLE"},
        {"expiring now", [](auto& b) { b.expiresAt = "2026-03-01T12:00:00Z"; }, "SERVICE_UNAVAILABLE"},
        {"expiring in exactly 3 minutes", [](auto& b) { b.expiresAt = "2026-03-01T12:03:00Z"; }, "ok"},
        {"3 minutes at another offset", [](auto& b) { b.expiresAt = "2026-03-01T13:03:00+01:00"; }, "ok"},
        {"3 minutes and a nanosecond", [](auto& b) { b.expiresAt = "2026-03-01T12:03:00.000000001Z"; },
         "SERVICE_UNAVAILABLE"},
        {"unreadable expiry", [](auto& b) { b.expiresAt = "soon"; }, "SERVICE_UNAVAILABLE"},
        {"token of 160", [](auto& b) { b.token = models::SecretText(token_of(160)); }, "ok"},
        {"token of 256", [](auto& b) { b.token = models::SecretText(token_of(256)); }, "ok"},
        {"token of 159", [](auto& b) { b.token = models::SecretText(token_of(159)); }, "SERVICE_UNAVAILABLE"},
        {"token of 257", [](auto& b) { b.token = models::SecretText(token_of(257)); }, "SERVICE_UNAVAILABLE"},
        {"other version tag", [](auto& b) { b.token = models::SecretText("g2" + token_of(200).substr(2)); },
         "SERVICE_UNAVAILABLE"},
        {"token with '|' and digits", [](auto& b) { b.token = models::SecretText(token_of(190) + "|0123456789"); },
         "ok"},
        {"token with '-'", [](auto& b) { b.token = models::SecretText(token_of(199) + "-"); }, "SERVICE_UNAVAILABLE"},
    };
    // The length rows prove something only if the helper hits its sizes exactly; a URL that came
    // out short would make the 512 row pass for the wrong reason.
    ASSERT_EQ(long_url(512).size(), 512U);
    ASSERT_EQ(long_url(513).size(), 513U);
    for (const Case& c : cases) {
        models::GuardBootstrap bootstrap = good_bootstrap();
        c.change(bootstrap);
        EXPECT_EQ(code_of(validate(bootstrap, kNow)), c.code) << c.name;
    }
}

TEST(TicketChecks, ChecksLeaveTheRecordAsItWas) {
    models::PlayTicket ticket = good_ticket();
    ticket.guard = good_bootstrap();
    // The copy is taken before the check, so moving a secret out or rewriting the URL in place
    // would show up as a difference.
    const models::PlayTicket before = ticket;
    // A passing ticket with a guard goes through both sets of rules, so no early refusal cuts the
    // check short.
    ASSERT_TRUE(validate(ticket, kAccount, kNow));
    EXPECT_EQ(ticket.ticket, before.ticket);
    EXPECT_EQ(ticket.guard->token, before.guard->token);
    EXPECT_EQ(ticket.guard->url, before.guard->url);
    EXPECT_EQ(ticket.login, before.login);
}

}  // namespace
}  // namespace marlin::launches
