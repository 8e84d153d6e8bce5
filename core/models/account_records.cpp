/*
 * Reads the account records from JSON and writes those that go out again. Whole bodies enter
 * through detail::read_body, while nested records are read from the cursor their parent hands
 * them; both follow the record's json_record description. Writing goes through a json::Writer, by
 * hand where the description is not used.
 */
#include "core/models/account_records.hpp"

#include "core/models/record_body.hpp"

namespace marlin::models {

namespace {

// The value's strings are the answer's tokens: they are wiped as soon as the
// pair is built or refused, not only when the value is finally dropped.
json::Expected<TokenPair> token_pair_from(json::Value& value, json::Kind kind, std::string_view expected) {
    // The kind is tested before any member is read, so each entry point takes only its own form:
    // an array given to from_json_object fails with "invalid type", expected "an object".
    json::Expected<TokenPair> out =
        value.kind() == kind
            ? json::read<TokenPair>(value)
            : std::unexpected(json::Error{"invalid type", expected, {}, TokenPair::json_record().name});
    // Must come after the read, which still needs the strings, and before the return, so that the
    // refused path is wiped too.
    value.wipe();
    return out;
}

}  // namespace

json::Expected<TokenPair> TokenPair::deserialize(std::string_view body) { return detail::read_body<TokenPair>(body); }

json::Expected<TokenPair> TokenPair::from_json_object(json::Value value) {
    return token_pair_from(value, json::Kind::object, "an object");
}

json::Expected<TokenPair> TokenPair::from_json_array(json::Value value) {
    return token_pair_from(value, json::Kind::array, "an array");
}

json::Expected<GuardBootstrap> GuardBootstrap::deserialize(json::Cursor value) { return value.read<GuardBootstrap>(); }

json::Expected<PlayTicket> PlayTicket::deserialize(std::string_view body) {
    return detail::read_body<PlayTicket>(body);
}

json::Expected<Me> Me::deserialize(std::string_view body) { return detail::read_body<Me>(body); }

std::string Me::to_json_bytes() const { return json::to_bytes(*this); }

json::Expected<Character> Character::deserialize(json::Cursor value) { return value.read<Character>(); }

void Character::serialize(json::Writer& writer) const {
    writer.begin_object()
        .field("id", id)
        .field("name", name)
        .field("level", level)
        .field("classId", classId)
        .field("online", online)
        .key("clanId");
    // The key is already written, so exactly one value must follow here before the next field.
    serialize_clan_id(writer, clanId);
    writer.field("lastConnection", lastConnection).end_object();
}

void Character::serialize_clan_id(json::Writer& writer, const std::optional<std::uint32_t>& clanId) {
    // Tests presence, not the number: a clan id of 0 is written as 0, and only an absent one as
    // null.
    if (clanId) {
        writer.integer(*clanId);
    } else {
        writer.null();
    }
}

json::Expected<GameAccount> GameAccount::deserialize(json::Cursor value) { return value.read<GameAccount>(); }

void GameAccount::serialize(json::Writer& writer) const { json::write_record(writer, *this); }

json::Expected<Accounts> Accounts::deserialize(std::string_view body) { return detail::read_body<Accounts>(body); }

std::string Accounts::to_json_bytes() const { return json::to_bytes(*this); }

std::string LoginOutcome::to_json_bytes() const {
    std::string out;
    // The temporary writer is gone at the end of this statement, before out is returned.
    json::Writer(out).begin_object().field("twoFactorRequired", twoFactorRequired).end_object();
    return out;
}

}  // namespace marlin::models
