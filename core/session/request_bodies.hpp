// The JSON bodies of the session's requests. They only borrow their texts;
// api::JsonBody::of writes them straight into wiped storage.
#pragma once

#include <optional>
#include <string_view>

#include "core/json/writer.hpp"
#include "core/models/secret_text.hpp"

namespace marlin::session {

// {"email":…,"password":…,"deviceName":…}
struct LoginBody {
    std::string_view email;
    const models::SecretText& password;
    std::string_view deviceName;

    void serialize(json::Writer& w) const {
        w.begin_object();
        w.key("email").string(email);
        w.key("password").string(password.view());
        w.key("deviceName").string(deviceName);
        w.end_object();
    }
};

// {"challengeId":…,"code":…} or {"challengeId":…,"recoveryCode":…}
struct SecondFactorBody {
    const models::SecretText& challengeId;
    std::string_view key;
    const models::SecretText& value;

    void serialize(json::Writer& w) const {
        w.begin_object();
        w.key("challengeId").string(challengeId.view());
        w.key(key).string(value.view());
        w.end_object();
    }
};

// {"refreshToken":…}, for "refresh" and "logout".
struct RefreshBody {
    const models::SecretText& refreshToken;

    void serialize(json::Writer& w) const {
        w.begin_object();
        w.key("refreshToken").string(refreshToken.view());
        w.end_object();
    }
};

// {"gameAccountId":…} with "hwid" only when there is one.
struct PlayBody {
    std::string_view gameAccountId;
    const std::optional<std::string>& hwid;

    void serialize(json::Writer& w) const {
        w.begin_object();
        w.key("gameAccountId").string(gameAccountId);
        if (hwid) w.key("hwid").string(*hwid);
        w.end_object();
    }
};

}  // namespace marlin::session
