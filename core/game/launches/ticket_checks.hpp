// The checks a play ticket from the launcher API has to pass before its
// login and ticket go onto the game's command line. They read the record
// and the current time, change nothing, and answer with catalogue records.
#pragma once

#include <string_view>

#include "core/models/account_records.hpp"
#include "core/models/error_record.hpp"
#include "core/text/rfc3339.hpp"

namespace marlin::launches {

// Success while the ticket's expiresAt lies after `now` (instants, offsets
// applied); an expiry equal to now is "TICKET_EXPIRED", an unreadable one
// "SERVICE_UNAVAILABLE".
Result<void> check_expiry(const models::PlayTicket& ticket, text::Instant now);

// The whole ticket, first failure answering: its guard data (when it has
// any), the account it was asked for (byte for byte: letter case matters),
// a login of 4 to 14 lower-case letters and digits, a ticket of exactly 16
// letters and digits, then its expiry. Every failure but the expiry is
// "SERVICE_UNAVAILABLE": the login and the ticket go unquoted onto the
// client's command line, so nothing but letters and digits may pass.
Result<void> validate(const models::PlayTicket& ticket, std::string_view requested_account, text::Instant now);

// Guard data: an https address with a host, no user, password, query or
// fragment (empty ones count), path exactly "/guard", at most 512 bytes of
// visible bytes as received (any port); an expiry after now and no later
// than three minutes from now; a token of 160 to 256 bytes that starts with
// "g1|" and holds only "|", letters and digits. Every failure is
// "SERVICE_UNAVAILABLE".
Result<void> validate(const models::GuardBootstrap& bootstrap, text::Instant now);

}  // namespace marlin::launches
