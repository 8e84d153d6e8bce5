// Signing in with a password and a second factor straight through the API,
// for programs that hold the tokens themselves instead of a session.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api/api_client.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/models/account_records.hpp"

namespace marlin::test_support {

// A JSON object of text members, as the launcher's request bodies are.
struct TextMembers {
    std::vector<std::pair<std::string, std::string>> members;
    void serialize(json::Writer& w) const {
        w.begin_object();
        for (const auto& [k, v] : members) w.field(k, v);
        w.end_object();
    }
};

// "login" with the password, then "login/2fa" with the challenge it gave
// and the code; the token pair, or which step failed.
inline std::expected<models::TokenPair, std::string> sign_in_with_factor(const api::ApiClient& api,
                                                                         std::string_view email,
                                                                         std::string_view password,
                                                                         std::string_view code) {
    auto challenge = api.request<json::Value>(
        net::Method::post, "login",
        api::JsonBody::of(TextMembers{{{"email", std::string(email)}, {"password", std::string(password)}}}));
    if (!challenge) return std::unexpected("login failed");
    const json::Value* id = challenge->find("challengeId");
    if (id == nullptr || !id->is_string()) return std::unexpected("no second-factor challenge");
    auto tokens = api.request<models::TokenPair>(
        net::Method::post, "login/2fa",
        api::JsonBody::of(TextMembers{{{"challengeId", std::string(id->get_string()->data(), id->get_string()->size())},
                                       {"code", std::string(code)}}}));
    if (!tokens) return std::unexpected("the second factor was refused");
    return std::move(*tokens);
}

}  // namespace marlin::test_support
