// Requests of the launcher API client against the fake launcher API: what is
// sent, and how every answer and transport failure is mapped.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/api/api_client.hpp"
#include "core/json/json.hpp"
#include "core/runtime/spawn.hpp"
#include "marlin/launcher_version.hpp"
#include "tests/support/api_limits.hpp"
#include "tests/support/fake_launcher_api.hpp"

namespace marlin::api {
namespace {

using test::FakeLauncherApi;
using test::Reply;

// A small answer record of the kind the session reads.
struct Profile {
    std::string name;
    std::uint32_t level = 0;

    static constexpr auto json_record() {
        return json::record<Profile>("struct Profile", json::required("name", &Profile::name),
                                     json::required("level", &Profile::level));
    }
};

// A request body that carries a secret.
struct Credentials {
    std::string email;
    SecretString password;
    std::string deviceName;

    static constexpr auto json_record() {
        return json::record<Credentials>("struct Credentials", json::required("email", &Credentials::email),
                                         json::required("password", &Credentials::password),
                                         json::required("deviceName", &Credentials::deviceName));
    }
};

constexpr const char* kProfile = R"({"name":"Ana","level":3})";

std::string record_json(std::string_view code) {
    static const std::map<std::string_view, std::string_view> kMessages = {
        {"SERVICE_UNAVAILABLE", "El servicio no está disponible. Inténtalo más tarde."},
        {"SESSION_EXPIRED", "Tu sesión terminó. Inicia sesión de nuevo."},
        {"INVALID_CREDENTIALS", "No se pudo iniciar sesión. Revisa tus datos y verifica tu correo."},
        {"FACTOR_INVALID", "El código no es válido o ya fue usado. Prueba con un código nuevo."},
        {"FORBIDDEN", "Esta opción solo está disponible para administradores."},
        {"RATE_LIMIT", "Hay demasiados intentos. Espera unos minutos antes de volver a intentarlo."},
        {"VALIDATION", "Revisa los datos e inténtalo de nuevo."},
        {"MAINTENANCE", "El servidor está en mantenimiento. Inténtalo más tarde."},
        {"PASSWORD_CHANGE_REQUIRED", "Restablece tu contraseña en la web para continuar."},
    };
    if (code == "OFFLINE") {
        return R"({"code":"OFFLINE","message":"No pudimos conectar. Revisa tu conexión e inténtalo de nuevo.","offline":true})";
    }
    return std::string(R"({"code":")") + std::string(code) + R"(","message":")" + std::string(kMessages.at(code)) +
           R"(","offline":false})";
}

template <class T>
std::string outcome_text(const Result<T>& result) {
    if (result) return "success";
    return json::to_bytes(result.error()) + (result.error().connectFailed ? " connectFailed" : "");
}

Reply with_body(Reply reply, std::string body) {
    reply.body = std::move(body);
    reply.header("Content-Type", "application/json");
    return reply;
}

class ApiClientRequest : public ::testing::Test {
protected:
    // Answers "me" with `reply`; the request gives the Profile of kProfile
    // when `code` is null, else the catalogue record of `code`.
    void expect_answer(const Reply& reply, const char* code) {
        api.on("GET", "me", reply);
        const auto result = client.request<Profile>(net::Method::get, "me");
        if (code == nullptr) {
            ASSERT_TRUE(result) << outcome_text(result);
            EXPECT_EQ(result->name, "Ana");
            EXPECT_EQ(result->level, 3u);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(json::to_bytes(result.error()), record_json(code));
            EXPECT_FALSE(result.error().connectFailed);
        }
    }

    FakeLauncherApi api;
    ApiClient client = api.client();
};

// --- answers ------------------------------------------------------------------

struct AnswerCase {
    const char* name;
    Reply reply;
    // The error code expected, or null for a Profile read from kProfile.
    const char* code;
};

TEST_F(ApiClientRequest, StatusAndBodyMapping) {
    const AnswerCase cases[] = {
        {"200 record", FakeLauncherApi::json(200, kProfile), nullptr},
        {"200 record in array form", FakeLauncherApi::json(200, R"(["Ana",3])"), nullptr},
        {"201 record, unknown keys skipped", FakeLauncherApi::json(201, R"({"x":[1],"name":"Ana","level":3})"),
         nullptr},
        {"200 malformed", FakeLauncherApi::json(200, R"({"name":"Ana",)"), "SERVICE_UNAVAILABLE"},
        {"200 not JSON", Reply::text(200, "<html>ok</html>", "text/html"), "SERVICE_UNAVAILABLE"},
        {"200 wrong type", FakeLauncherApi::json(200, R"({"name":"Ana","level":"3"})"), "SERVICE_UNAVAILABLE"},
        {"200 missing field", FakeLauncherApi::json(200, R"({"name":"Ana"})"), "SERVICE_UNAVAILABLE"},
        {"200 duplicate key", FakeLauncherApi::json(200, R"({"name":"Ana","level":3,"level":4})"),
         "SERVICE_UNAVAILABLE"},
        {"200 empty", FakeLauncherApi::json(200, ""), "SERVICE_UNAVAILABLE"},
        {"204", Reply::text(204, ""), "SERVICE_UNAVAILABLE"},
        {"200 error body is still an answer", FakeLauncherApi::error(200, "RATE_LIMIT"), "SERVICE_UNAVAILABLE"},
        {"401 no body", Reply::text(401, ""), "SESSION_EXPIRED"},
        {"401 not JSON", Reply::text(401, "Unauthorized"), "SESSION_EXPIRED"},
        {"401 INVALID_CREDENTIALS", FakeLauncherApi::error(401, "INVALID_CREDENTIALS"), "INVALID_CREDENTIALS"},
        {"401 FACTOR_INVALID", FakeLauncherApi::error(401, "FACTOR_INVALID"), "FACTOR_INVALID"},
        {"401 RATE_LIMIT", FakeLauncherApi::error(401, "RATE_LIMIT"), "SESSION_EXPIRED"},
        {"401 UNAUTHENTICATED", FakeLauncherApi::error(401, "UNAUTHENTICATED"), "SESSION_EXPIRED"},
        {"401 lower case", FakeLauncherApi::error(401, "invalid_credentials"), "SESSION_EXPIRED"},
        {"401 code with a blank", FakeLauncherApi::error(401, "INVALID_CREDENTIALS "), "SESSION_EXPIRED"},
        {"403 UNAUTHENTICATED", FakeLauncherApi::error(403, "UNAUTHENTICATED"), "SESSION_EXPIRED"},
        {"403 FORBIDDEN", FakeLauncherApi::error(403, "FORBIDDEN"), "FORBIDDEN"},
        {"403 INVALID_CREDENTIALS", FakeLauncherApi::error(403, "INVALID_CREDENTIALS"), "INVALID_CREDENTIALS"},
        {"429 RATE_LIMIT", FakeLauncherApi::error(429, "RATE_LIMIT"), "RATE_LIMIT"},
        {"400 BODY", FakeLauncherApi::error(400, "BODY"), "VALIDATION"},
        {"409 PASSWORD_CHANGE_REQUIRED",
         FakeLauncherApi::json(409, R"({"message":"x","code":"PASSWORD_CHANGE_REQUIRED","extra":{}})"),
         "PASSWORD_CHANGE_REQUIRED"},
        {"404 SESSION_EXPIRED is not the server's word", FakeLauncherApi::error(404, "SESSION_EXPIRED"),
         "SERVICE_UNAVAILABLE"},
        {"400 unknown code", FakeLauncherApi::error(400, "NOPE"), "SERVICE_UNAVAILABLE"},
        {"400 code not a string", FakeLauncherApi::json(400, R"({"code":429})"), "SERVICE_UNAVAILABLE"},
        {"400 code nested", FakeLauncherApi::json(400, R"({"error":{"code":"RATE_LIMIT"}})"), "SERVICE_UNAVAILABLE"},
        {"400 array body", FakeLauncherApi::json(400, R"([{"code":"RATE_LIMIT"}])"), "SERVICE_UNAVAILABLE"},
        {"400 repeated code, the last counts",
         FakeLauncherApi::json(400, R"({"code":"RATE_LIMIT","code":"MAINTENANCE"})"), "MAINTENANCE"},
        {"500 HTML", Reply::text(500, "<html><body>Internal Server Error</body></html>", "text/html"),
         "SERVICE_UNAVAILABLE"},
        {"503 MAINTENANCE", FakeLauncherApi::error(503, "MAINTENANCE"), "MAINTENANCE"},
        {"302 no body", Reply::redirect(302, "https://elsewhere.test/"), "SERVICE_UNAVAILABLE"},
        {"302 with a code", with_body(Reply::redirect(302, "/api/launcher/other"), R"({"code":"MAINTENANCE"})"),
         "MAINTENANCE"},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_answer(c.reply, c.code);
    }
    // One request per case: nothing was retried, and no redirect followed.
    EXPECT_EQ(api.requests("GET", "me").size(), std::size(cases));
    EXPECT_EQ(api.request_count(), std::size(cases));
}

TEST_F(ApiClientRequest, RedirectToAnotherEndpointIsNotFollowed) {
    api.on("GET", "me", Reply::redirect(302, api.url("other")));
    api.on("GET", "other", FakeLauncherApi::json(200, kProfile));
    const auto result = client.request<Profile>(net::Method::get, "me");
    ASSERT_FALSE(result);
    EXPECT_EQ(json::to_bytes(result.error()), record_json("SERVICE_UNAVAILABLE"));
    EXPECT_EQ(api.request_count(), 1u);
    EXPECT_TRUE(api.requests("GET", "other").empty());
}

TEST_F(ApiClientRequest, AnyJsonValueAnswer) {
    api.on("POST", "login",
           FakeLauncherApi::json(200, R"({"twoFactorRequired":true,"challengeId":"abc","n":[1,2.5,null]})"));
    const auto value = client.request<json::Value>(net::Method::post, "login");
    ASSERT_TRUE(value) << outcome_text(value);
    ASSERT_TRUE(value->find("twoFactorRequired"));
    EXPECT_EQ(value->find("twoFactorRequired")->get_bool(), true);
    EXPECT_EQ(json::to_bytes(*value), R"({"twoFactorRequired":true,"challengeId":"abc","n":[1,2.5,null]})");

    api.on("POST", "login", FakeLauncherApi::json(200, "{\"a\":1} x"));
    const auto trailing = client.request<json::Value>(net::Method::post, "login");
    ASSERT_FALSE(trailing);
    EXPECT_EQ(json::to_bytes(trailing.error()), record_json("SERVICE_UNAVAILABLE"));
}

// --- the size cap ---------------------------------------------------------------

TEST_F(ApiClientRequest, AnswerOfExactlyOneMebibyteIsReadAndOneByteMoreIsRefused) {
    const AnswerCase cases[] = {
        {"exactly 1 MiB", FakeLauncherApi::json_of_size(200, kProfile, kMaxAnswerBytes), nullptr},
        {"exactly 1 MiB, no length",
         FakeLauncherApi::close_delimited(FakeLauncherApi::json_of_size(200, kProfile, kMaxAnswerBytes)), nullptr},
        {"1 MiB + 1", FakeLauncherApi::json_of_size(200, kProfile, kMaxAnswerBytes + 1), "SERVICE_UNAVAILABLE"},
        {"1 MiB + 1, no length",
         FakeLauncherApi::close_delimited(FakeLauncherApi::json_of_size(200, kProfile, kMaxAnswerBytes + 1)),
         "SERVICE_UNAVAILABLE"},
        // The cap comes before any reading of the status's body.
        {"401 of 1 MiB + 1",
         FakeLauncherApi::json_of_size(401, R"({"code":"INVALID_CREDENTIALS"})", kMaxAnswerBytes + 1),
         "SERVICE_UNAVAILABLE"},
        {"503 of 1 MiB", FakeLauncherApi::json_of_size(503, R"({"code":"MAINTENANCE"})", kMaxAnswerBytes),
         "MAINTENANCE"},
        {"503 of 1 MiB + 1", FakeLauncherApi::json_of_size(503, R"({"code":"MAINTENANCE"})", kMaxAnswerBytes + 1),
         "SERVICE_UNAVAILABLE"},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_answer(c.reply, c.code);
    }
}

// --- transport failures ---------------------------------------------------------

TEST(ApiClientTransport, NoConnectionIsOfflineWithConnectFailed) {
    const std::string base = "https://127.0.0.1:" + std::to_string(test::HttpsServer::unused_port()) + "/api/launcher";
    const auto client = ApiClient::create(base, PlainHttp::refused, FakeLauncherApi::ca_file());
    ASSERT_TRUE(client);
    const auto result = client->request<Profile>(net::Method::get, "me");
    ASSERT_FALSE(result);
    EXPECT_EQ(json::to_bytes(result.error()), record_json("OFFLINE"));
    EXPECT_TRUE(result.error().offline);
    EXPECT_TRUE(result.error().connectFailed);
}

TEST(ApiClientTransport, UntrustedCertificateIsOfflineWithConnectFailed) {
    FakeLauncherApi api;
    api.on("GET", "me", FakeLauncherApi::json(200, kProfile));
    const auto client = ApiClient::create(api.base(), PlainHttp::refused);  // the system store only
    ASSERT_TRUE(client);
    const auto result = client->request<Profile>(net::Method::get, "me");
    ASSERT_FALSE(result);
    EXPECT_EQ(json::to_bytes(result.error()), record_json("OFFLINE"));
    EXPECT_TRUE(result.error().connectFailed);
    EXPECT_EQ(api.request_count(), 0u);
}

TEST_F(ApiClientRequest, ConnectionLostWhileReadingIsOfflineWithoutConnectFailed) {
    const std::string long_profile = R"({"name":")" + std::string(500, 'a') + R"(","level":3})";
    struct DropCase {
        const char* name;
        Reply reply;
    };
    const DropCase cases[] = {
        {"closed after the head", FakeLauncherApi::drop_after(FakeLauncherApi::json(200, long_profile), 0)},
        {"dropped mid-body", FakeLauncherApi::drop_after(FakeLauncherApi::json(200, long_profile), 100)},
        {"error answer dropped mid-body",
         FakeLauncherApi::drop_after(
             FakeLauncherApi::json(503, R"({"code":"MAINTENANCE","pad":")" + std::string(500, 'p') + "\"}"), 30)},
        // The whole record arrived, but nothing proves the body ended there.
        {"close-delimited answer cut without the TLS close alert",
         FakeLauncherApi::drop_after(FakeLauncherApi::close_delimited(FakeLauncherApi::json(200, kProfile)),
                                     std::string_view(kProfile).size())},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        api.on("GET", "me", c.reply);
        const auto result = client.request<Profile>(net::Method::get, "me");
        ASSERT_FALSE(result);
        EXPECT_EQ(json::to_bytes(result.error()), record_json("OFFLINE"));
        EXPECT_FALSE(result.error().connectFailed);
    }
}

// A sign-in that reached the server is not sent again when the kept-alive
// connection it went out on closes unanswered: its failure is one after
// connecting, so that the session does not take the server for unreached.
TEST_F(ApiClientRequest, RequestOnAReusedConnectionThatClosesUnansweredReachesTheServerOnce) {
    api.on("GET", "me", FakeLauncherApi::json(200, kProfile));
    api.on("POST", "login", [](const test::RecordedRequest& r) {
        Reply reply = FakeLauncherApi::json(200, kProfile);
        reply.hang_up = r.on_connection > 1;
        return reply;
    });
    ASSERT_TRUE(client.request<Profile>(net::Method::get, "me"));
    const auto result = client.request<Profile>(net::Method::post, "login",
                                                JsonBody::of(Credentials{"ana@example.com", SecretString("pw"), "PC"}));
    ASSERT_FALSE(result) << outcome_text(result);
    EXPECT_EQ(json::to_bytes(result.error()), record_json("OFFLINE"));
    EXPECT_FALSE(result.error().connectFailed);
    EXPECT_EQ(api.requests("POST", "login").size(), 1u);
}

// --- what is sent ---------------------------------------------------------------

TEST_F(ApiClientRequest, RequestBytesAreExact) {
    const std::string token = "aB3-_aB3-_aB3-_aB3-_aB3-_aB3-_aB3-_aB3-_aB3";
    api.on("POST", "login", FakeLauncherApi::json(200, "{}"));
    api.on("GET", "me", FakeLauncherApi::json(200, kProfile));
    api.on("POST", "play", FakeLauncherApi::json(200, "{}"));
    api.on("POST", "login/2fa", FakeLauncherApi::json(200, "{}"));

    Credentials credentials{"ana@example.test", SecretString("pä\"ss\\wörd"), "Mi equipo"};
    ASSERT_TRUE(client.request<json::Value>(net::Method::post, "login", JsonBody::of(credentials)));
    ASSERT_TRUE(client.request<Profile>(net::Method::get, "me", std::nullopt, token));
    json::Value play = json::Value::object();
    play.set("gameAccountId", json::Value("17"));
    play.set("hwid", json::Value("c0ffee"));
    ASSERT_TRUE(client.request<json::Value>(net::Method::post, "play", JsonBody::of(play), token));
    ASSERT_TRUE(client.request<json::Value>(net::Method::post, "login/2fa"));

    const auto log = api.requests();
    ASSERT_EQ(log.size(), 4u);
    for (const auto& r : log) {
        SCOPED_TRACE(r.target);
        EXPECT_EQ(r.header("User-Agent"), std::string("L2MarlinLauncher/") + build::launcher_version);
        EXPECT_EQ(r.header_values("User-Agent").size(), 1u);
        EXPECT_EQ(r.header("Host"), "127.0.0.1:" + std::to_string(api.port()));
        EXPECT_FALSE(r.query);
    }

    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].target, "/api/launcher/login");
    EXPECT_EQ(log[0].body, R"({"email":"ana@example.test","password":"pä\"ss\\wörd","deviceName":"Mi equipo"})");
    EXPECT_EQ(log[0].header("Content-Type"), "application/json");
    EXPECT_EQ(log[0].header("Content-Length"), std::to_string(log[0].body.size()));
    EXPECT_FALSE(log[0].header("Authorization"));

    EXPECT_EQ(log[1].method, "GET");
    EXPECT_EQ(log[1].target, "/api/launcher/me");
    EXPECT_EQ(log[1].header_values("Authorization"), std::vector<std::string>{"Bearer " + token});
    EXPECT_TRUE(log[1].body.empty());
    EXPECT_FALSE(log[1].header("Content-Type"));

    EXPECT_EQ(log[2].method, "POST");
    EXPECT_EQ(log[2].target, "/api/launcher/play");
    EXPECT_EQ(log[2].body, R"({"gameAccountId":"17","hwid":"c0ffee"})");
    EXPECT_EQ(log[2].header("Content-Type"), "application/json");
    EXPECT_EQ(log[2].header("Authorization"), "Bearer " + token);

    // A POST without a body sends an empty one, with no made-up content type.
    EXPECT_EQ(log[3].method, "POST");
    EXPECT_EQ(log[3].target, "/api/launcher/login/2fa");
    EXPECT_TRUE(log[3].body.empty());
    EXPECT_FALSE(log[3].header("Content-Type"));
    EXPECT_FALSE(log[3].header("Authorization"));
}

TEST(ApiClientLoopback, PlainHttpDevelopmentServerWhenHttpsIsNotRequired) {
    FakeLauncherApi::Options options;
    options.tls = false;
    options.host = "localhost";
    FakeLauncherApi api(options);
    api.on("GET", "status", FakeLauncherApi::json(200, kProfile));
    EXPECT_FALSE(ApiClient::create(api.base(), PlainHttp::refused));
    const ApiClient client = api.client(PlainHttp::development_hosts);
    const auto result = client.request<Profile>(net::Method::get, "status");
    ASSERT_TRUE(result) << outcome_text(result);
    EXPECT_EQ(result->name, "Ana");
    EXPECT_EQ(api.requests("GET", "status").size(), 1u);
}

TEST(ApiClientOverride, NamedHostReachesTheFakeServer) {
    FakeLauncherApi api;
    api.on("GET", "me", FakeLauncherApi::json(200, kProfile));
    const auto client =
        ApiClient::create("https://api.test/api/launcher", PlainHttp::refused, FakeLauncherApi::ca_file(),
                          {{"api.test", 443, "127.0.0.1", api.port()}}, test_support::lenient_api_limits());
    ASSERT_TRUE(client);
    const auto result = client->request<Profile>(net::Method::get, "me");
    ASSERT_TRUE(result) << outcome_text(result);
    const auto log = api.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header("Host"), "api.test");
}

TEST_F(ApiClientRequest, RequestsRunConcurrentlyOnRuntimeTasks) {
    // Every answer is held until all requests have arrived, so they can only
    // complete if they are in flight at the same time.
    constexpr int kRequests = 6;
    auto gate = std::make_shared<test::Gate>();
    for (int i = 0; i < kRequests; ++i) {
        const std::string name = "n" + std::to_string(i);
        api.on(
            "GET", "profile/" + name,
            FakeLauncherApi::stall(
                FakeLauncherApi::json(200, R"({"name":")" + name + R"(","level":)" + std::to_string(i) + "}"), gate));
    }
    std::vector<runtime::JoinHandle<Result<Profile>>> tasks;
    for (int i = 0; i < kRequests; ++i) {
        tasks.push_back(runtime::spawn(
            [this, i] { return client.request<Profile>(net::Method::get, "profile/n" + std::to_string(i)); }));
    }
    ASSERT_TRUE(api.wait_for_requests(kRequests));
    gate->open();
    for (int i = 0; i < kRequests; ++i) {
        const auto result = tasks[static_cast<std::size_t>(i)].join();
        ASSERT_TRUE(result) << outcome_text(result);
        EXPECT_EQ(result->name, "n" + std::to_string(i));
        EXPECT_EQ(result->level, static_cast<std::uint32_t>(i));
    }
}

}  // namespace
}  // namespace marlin::api
