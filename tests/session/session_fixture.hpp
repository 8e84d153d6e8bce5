// A session on the fake launcher API with a fake clock and a fake
// credential store, counting the expiry callbacks.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/runtime/fake_clock.hpp"
#include "core/session/session_manager.hpp"
#include "tests/support/api_limits.hpp"
#include "tests/support/fake_credential_store.hpp"
#include "tests/support/fake_executor.hpp"
#include "tests/support/fake_session_api.hpp"
#include "tests/support/tcp_switch.hpp"

namespace marlin::session::testing {

using test::FakeLauncherApi;
using test::FakeSessionApi;
using test::Reply;

inline constexpr std::string_view kDevice = "Equipo de \"Ana\"";

// "ok", or the failure's code.
template <class T>
std::string code_of(const Result<T>& result) {
    return result ? std::string("ok") : std::string(code_text(result.error().code));
}

inline std::optional<models::SecretText> secret(std::string_view text) { return models::SecretText(text); }

// Everything one session needs; tables make one per case.
class SessionWorld {
public:
    explicit SessionWorld(FakeSessionApi::Account account = {}) : server(std::move(account)) {
        session = make_session(server.client());
    }

    std::unique_ptr<SessionManager> make_session(api::ApiClient client, SessionSettings settings = {}) {
        settings.clock = &clock;
        if (!settings.device_name) settings.device_name = [] { return std::string(kDevice); };
        return std::make_unique<SessionManager>(
            std::move(client), store, executor, [this] { ++expired; }, std::move(settings));
    }

    // Signs in with the account's e-mail and password, and its code when
    // the account asks for one.
    void sign_in(bool remember = false) {
        auto outcome = session->login("ana@example.com", models::SecretText("contraseña"), remember);
        ASSERT_TRUE(outcome) << outcome.error().code;
        if (outcome->twoFactorRequired) {
            auto done = session->login_2fa(secret("123456"), std::nullopt);
            ASSERT_TRUE(done) << done.error().code;
        }
    }

    std::size_t count(std::string_view method, std::string_view path) const {
        return server.requests(method, path).size();
    }

    FakeSessionApi server;
    runtime::FakeMonotonicClock clock;
    std::shared_ptr<test_support::FakeCredentialStore> store = std::make_shared<test_support::FakeCredentialStore>();
    // Expiry notices delivered so far: runs what the session has posted.
    int expired_count() {
        executor.run_all();
        return expired;
    }

    test_support::FakeExecutor executor;
    std::atomic<int> expired{0};
    std::unique_ptr<SessionManager> session;
};

class SessionTest : public ::testing::Test, public SessionWorld {};

// A session that reaches the server through a line that can be cut: while
// it is cut, connecting is refused.
class SwitchedWorld : public SessionWorld {
public:
    explicit SwitchedWorld(FakeSessionApi::Account account = {})
        : SessionWorld(std::move(account)), line(server.port()) {
        session = make_session(line_client());
    }

    api::ApiClient line_client() const {
        auto client = api::ApiClient::create("https://127.0.0.1:" + std::to_string(line.port()) + "/api/launcher",
                                             api::PlainHttp::refused, FakeLauncherApi::ca_file(),
                                             test_support::lenient_api_limits());
        if (!client) throw std::runtime_error("no client for the switched line");
        return *std::move(client);
    }

    test::TcpSwitch line;
};

}  // namespace marlin::session::testing
