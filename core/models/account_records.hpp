// The launcher API's account records: the token pair, the play ticket and
// its guard data, the profile, the game accounts, and the sign-in outcome.
//
// Readers only check JSON structure and value types; what the values must
// look like is checked by the session and the game launch. Tokens, tickets
// and guard data are SecretText and are never written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/models/secret_text.hpp"
#include "core/models/secret_text_json.hpp"

namespace marlin::models {

// Answer of a sign-in without second factor, of the second-factor step and
// of a refresh.
struct TokenPair {
    SecretText accessToken;
    SecretText refreshToken;
    std::uint64_t expiresIn = 0;
    std::string tokenType;

    static json::Expected<TokenPair> deserialize(std::string_view body);
    // From an already parsed sign-in answer: an object (other keys ignored)
    // or an array of exactly the four values; any other kind is refused.
    // The value is consumed, and every string it held is wiped before
    // these return, whether the pair was built or not.
    static json::Expected<TokenPair> from_json_object(json::Value value);
    static json::Expected<TokenPair> from_json_array(json::Value value);

    static constexpr auto json_record() {
        return json::record<TokenPair>("struct TokenPair", json::required("accessToken", &TokenPair::accessToken),
                                       json::required("refreshToken", &TokenPair::refreshToken),
                                       json::required("expiresIn", &TokenPair::expiresIn),
                                       json::required("tokenType", &TokenPair::tokenType));
    }
};

// Protected-start data a play ticket may carry. The expiry is an RFC 3339
// text, checked by the game launch.
struct GuardBootstrap {
    std::string url;
    SecretText token;
    std::string expiresAt;

    static json::Expected<GuardBootstrap> deserialize(json::Cursor value);

    static constexpr auto json_record() {
        return json::record<GuardBootstrap>("struct GuardBootstrap", json::required("url", &GuardBootstrap::url),
                                            json::required("token", &GuardBootstrap::token),
                                            json::required("expiresAt", &GuardBootstrap::expiresAt));
    }
};

struct PlayTicket {
    std::string gameAccountId;
    std::string login;
    SecretText ticket;
    std::string expiresAt;
    std::optional<GuardBootstrap> guard;

    static json::Expected<PlayTicket> deserialize(std::string_view body);

    static constexpr auto json_record() {
        return json::record<PlayTicket>(
            "struct PlayTicket", json::required("gameAccountId", &PlayTicket::gameAccountId),
            json::required("login", &PlayTicket::login), json::required("ticket", &PlayTicket::ticket),
            json::required("expiresAt", &PlayTicket::expiresAt), json::optional("guard", &PlayTicket::guard));
    }
};

// The signed-in profile. Coins are a text as the server formats them.
struct Me {
    std::string email;
    std::string prefix;
    std::string coins;
    bool isAdmin = false;

    static json::Expected<Me> deserialize(std::string_view body);
    // {"email":…,"prefix":…,"coins":…,"isAdmin":…}
    std::string to_json_bytes() const;

    static constexpr auto json_record() {
        return json::record<Me>("struct Me", json::required("email", &Me::email), json::required("prefix", &Me::prefix),
                                json::required("coins", &Me::coins), json::defaulted("isAdmin", &Me::isAdmin));
    }
};

struct Character {
    std::int32_t id = 0;
    std::string name;
    std::uint16_t level = 0;
    std::uint32_t classId = 0;
    bool online = false;
    std::optional<std::uint32_t> clanId;
    std::optional<std::string> lastConnection;

    static json::Expected<Character> deserialize(json::Cursor value);
    // Every member, absent ones as null.
    void serialize(json::Writer& writer) const;
    // The value of "clanId": the number, or null.
    static void serialize_clan_id(json::Writer& writer, const std::optional<std::uint32_t>& clanId);

    static constexpr auto json_record() {
        return json::record<Character>(
                   "struct Character", json::required("id", &Character::id), json::required("name", &Character::name),
                   json::required("level", &Character::level), json::required("classId", &Character::classId),
                   json::required("online", &Character::online), json::optional("clanId", &Character::clanId),
                   json::optional("lastConnection", &Character::lastConnection))
            // The array form always carries the optional values, as null
            // when absent.
            .array_elements(7, 7);
    }
};

struct GameAccount {
    std::string id;
    std::string login;
    std::vector<Character> characters;

    static json::Expected<GameAccount> deserialize(json::Cursor value);
    void serialize(json::Writer& writer) const;

    static constexpr auto json_record() {
        return json::record<GameAccount>("struct GameAccount", json::required("id", &GameAccount::id),
                                         json::required("login", &GameAccount::login),
                                         json::required("characters", &GameAccount::characters));
    }
};

struct Accounts {
    std::vector<GameAccount> accounts;

    static json::Expected<Accounts> deserialize(std::string_view body);
    // {"accounts":[…]}
    std::string to_json_bytes() const;

    static constexpr auto json_record() {
        return json::record<Accounts>("struct Accounts", json::required("accounts", &Accounts::accounts));
    }
};

// Result of the sign-in commands; written only.
struct LoginOutcome {
    bool twoFactorRequired = false;

    // {"twoFactorRequired":…}
    std::string to_json_bytes() const;
};

}  // namespace marlin::models
