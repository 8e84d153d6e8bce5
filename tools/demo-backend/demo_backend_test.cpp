// The demo backend as the launcher meets it: what init makes must pass the
// launcher's own checks (manifest signature, release signature, redirect
// rules), and serve must answer a sign-in with a second factor, the
// channel and the release over TLS with the CA that init made.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "api_limits.hpp"
#include "bearer_source.hpp"
#include "core/api/api_client.hpp"
#include "core/crypto/minisign.hpp"
#include "core/crypto/sha256.hpp"
#include "core/json/writer.hpp"
#include "core/models/account_records.hpp"
#include "core/models/portal_records.hpp"
#include "core/runtime/fake_clock.hpp"
#include "core/self_update/download_url.hpp"
#include "core/self_update/package_signature.hpp"
#include "core/self_update/update_component.hpp"
#include "core/session/sign_in_input.hpp"
#include "core/session/token_rules.hpp"
#include "core/updater/download_request.hpp"
#include "core/updater/editions.hpp"
#include "core/updater/fetch_update_resource.hpp"
#include "core/updater/manifest_verification.hpp"
#include "core/updater/verifying_key.hpp"
#include "demo_files.hpp"
#include "demo_init.hpp"
#include "demo_server.hpp"
#include "demo_sessions.hpp"
#include "factor_sign_in.hpp"
#include "temp_folder.hpp"

namespace marlin::demo {
namespace {

using test_support::TempFolder;

using Body = test_support::TextMembers;

std::string body_of(const net::Response& response) { return std::string(response.body.data(), response.body.size()); }

// The folder that init makes is shared by the tests of a suite, since making and signing a client
// for each test would repeat the same work. gtest calls the static set-up and tear-down once per
// suite, so DemoSessions, which inherits them, gets a fresh folder and fresh keys instead of the
// ones used here. Tests that run init again in the shared folder must leave its keys and client as
// they were.
class DemoBackend : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The order matters: the folder lies inside the temporary one, and init_folder writes into
        // it and returns the settings that the helpers below read.
        temp = new TempFolder();
        folder = new DemoFolder{temp->path() / "demo"};
        settings = new DeploymentSettings(init_folder(*folder, InitOptions{kDefaultPort, MARLIN_DEMO_STAND_IN, {}}));
    }
    static void TearDownTestSuite() {
        // Deleted in the reverse order, with the temporary folder last because the other two
        // describe what is in it.
        delete settings;
        delete folder;
        delete temp;
    }

    // Builds the launcher's own client with plain HTTP refused and the anchors from init's
    // settings, so each request made through it also tests the demo's certificates. It throws on
    // failure because a gtest ASSERT cannot be used in a function that returns a value; gtest
    // reports the exception as a failure of the running test.
    static api::ApiClient client(const DemoServer& server) {
#if defined(MARLIN_TEST_BUILD)
        // The storage host's URLs carry no port; the test's storage host
        // listens on whatever port it got.
        auto made = api::ApiClient::create(server.base(), api::PlainHttp::refused, settings->trust_anchors,
                                           {net::ConnectOverride {
                                               std::string(kStorageHost),
                                               0,
                                               "127.0.0.1",
                                               server.storage_port()
                                           }},
                                           test_support::lenient_api_limits());
#else
        // Without the test build there is no connection override, so the storage host's name
        // cannot be led to the local port. The redirect part of the serve test is compiled out
        // under the same condition.
        auto made = api::ApiClient::create(server.base(), api::PlainHttp::refused, settings->trust_anchors,
                                           test_support::lenient_api_limits());
#endif
        if (!made) throw std::runtime_error("the API client for the demo was refused");
        return std::move(*made);
    }

    // Goes through both steps, the password and then the code, and hands back the tokens of the
    // finished sign-in.
    static models::TokenPair sign_in(const api::ApiClient& api) {
        auto tokens =
            test_support::sign_in_with_factor(api, DemoAccount::kEmail, DemoAccount::kPassword, DemoAccount::kCode);
        if (!tokens) throw std::runtime_error(tokens.error());
        return std::move(*tokens);
    }

    // Returns the refusal as a result and does not throw, because many tests expect the refresh to
    // fail and compare its code.
    static Result<models::TokenPair> refresh(const api::ApiClient& api, std::string_view refresh_token) {
        return api.request<models::TokenPair>(net::Method::post, "refresh",
                                              api::JsonBody::of(Body{{{"refreshToken", std::string(refresh_token)}}}));
    }

    // "ok", or the code of the refusal.
    static std::string me_outcome(const api::ApiClient& api, std::string_view access) {
        // The me request serves as the probe for an access token: it needs one and changes nothing
        // that these tests look at.
        const auto me = api.request<models::Me>(net::Method::get, "me", std::nullopt, access);
        return me ? "ok" : std::string(models::code_text(me.error().code));
    }

    static net::Request control(const DemoServer& server, std::string_view what) {
        net::Request request;
        // Reading the request list is a GET; the paths that change the server's state are sent as
        // POST. The URL is built on origin(), not on the base() that the API client uses, so
        // callers send it through api.http() directly.
        request.method = what == "requests" ? net::Method::get : net::Method::post;
        request.url = server.origin() + "/demo-control/" + std::string(what);
        return request;
    }

    static inline TempFolder* temp = nullptr;
    static inline DemoFolder* folder = nullptr;
    static inline DeploymentSettings* settings = nullptr;
};

TEST(DemoAccount, PassesTheLaunchersSignInRules) {
    EXPECT_TRUE(session::is_valid_email(DemoAccount::kEmail));
    EXPECT_TRUE(session::is_valid_password(DemoAccount::kPassword));
    EXPECT_TRUE(session::is_valid_code(DemoAccount::kCode));
    EXPECT_TRUE(session::is_valid_recovery_code(DemoAccount::kRecoveryCode));
    // The dashboard reads coins as a decimal integer only ("125.00" shows
    // as "—").
    EXPECT_FALSE(DemoAccount::kCoins.empty());
    // all_of is also true for an empty string, which is why emptiness is checked separately first.
    EXPECT_TRUE(std::ranges::all_of(DemoAccount::kCoins, [](char c) { return c >= '0' && c <= '9'; }))
        << DemoAccount::kCoins;
}

// Reads back what init wrote to disk and runs it through the updater's own verification, then
// compares the manifest with the object files it names.
TEST_F(DemoBackend, InitSignsAClientThatPassesTheLaunchersManifestChecks) {
    // The key is given an added line end here and is passed as it stands in the serve test, so the
    // parser has to take both.
    const auto key = updater::parse_verifying_key(settings->manifest_key + "\n");
    ASSERT_TRUE(key);
    const auto manifest = updater::verify_manifest(read_file(folder->manifest()), read_file(folder->signature()), *key);
    ASSERT_TRUE(manifest) << models::code_text(manifest.error().code);

    // make_client adds 322 files, 12 by name and 310 in its loops, so this lower bound leaves room
    // to drop a few without touching the test.
    EXPECT_GE(manifest->files.size(), 300u);
    std::set<std::string> paths;
    std::size_t compressed = 0;
    for (const models::Entry& e : manifest->files) {
        paths.insert(e.path);
        compressed += e.zstd ? 1 : 0;
        // Every object the manifest names is there, under its digest.
        const std::string digest = e.zstd ? e.zstd->sha256 : e.sha256;
        // For a compressed entry the object on disk holds the zstd bytes, so its name is the hash
        // of those and differs from e.sha256, which covers the unpacked file.
        EXPECT_EQ(crypto::sha256_hex(read_file(folder->objects() / digest)), digest) << e.path;
    }
    // At least one entry must be compressed, or the zstd branch above would have gone unchecked.
    EXPECT_GT(compressed, 0u);
    for (const std::string_view required : updater::kSystemRequiredFiles)
        EXPECT_TRUE(paths.contains(std::string(required)));
    const auto start = std::find_if(manifest->files.begin(), manifest->files.end(),
                                    [](const models::Entry& e) { return e.path == "system/l2.exe"; });
    EXPECT_EQ(start->sha256, crypto::sha256_hex(read_file(MARLIN_DEMO_STAND_IN)));

    const std::string storage = read_file(folder->storage_list());
    EXPECT_FALSE(storage.empty());
}

TEST_F(DemoBackend, InitSignsAnInstallerThatPassesTheLaunchersReleaseCheck) {
    const auto key = crypto::MinisignPublicKey::from_base64_file(settings->self_update_pubkey);
    ASSERT_TRUE(key);
    const std::string installer = read_file(folder->installer());
    const auto version = text::SemanticVersion::parse(kReleaseVersion);
    ASSERT_TRUE(version);
    // The version is passed along with the bytes, so the signature is checked for this release and
    // not just for some installer.
    EXPECT_TRUE(self_update::verify_installer_signature(*key, read_file(folder->installer_signature()),
                                                        crypto::as_bytes(installer), *version, true));

    // The launcher starts it as a program of its own; made without a
    // launcher, it starts nothing again.
    const auto marker = temp->path() / "installer-ran";
    // The marker file is how the installer reports that it ran. Both paths are quoted because
    // std::system hands the line to a shell.
    const std::string command = "MARLIN_DEMO_INSTALLER_MARKER=" + shell_quoted(marker.string()) + " " +
                                shell_quoted(folder->installer().string()) + " /P /UPDATE >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The marker holds the version and the arguments on its first line and the process id on the
    // second. The id changes with each run, so the comparison stops just before it.
    EXPECT_TRUE(read_file(marker).starts_with(std::string(kReleaseVersion) + " /P /UPDATE\npid "));
}

// The apostrophe and the space in the folder names are deliberate: the paths pass through shell
// commands, and wrong quoting would break them here.
TEST(DemoRelease, ItsInstallerStartsTheInstalledLauncherAgainOutsideItsOwnFolder) {
    const TempFolder temp;
    const DemoFolder folder{temp.path() / "demo it's"};
    // A launcher that tells where and as which process it was started.
    const auto started = temp.path() / "launcher-started";
    const auto launcher = temp.path() / "bin dir" / "launcher";
    std::filesystem::create_directories(launcher.parent_path());
    // The fake launcher writes three lines: its working directory, its process id and the number
    // of its arguments.
    write_program(launcher,
                  "#!/bin/sh\nprintf '%s\\n' \"$(pwd)\" \"pid $$\" \"$#\" > " + shell_quoted(started.string()) + "\n");
    InitOptions options{kDefaultPort, MARLIN_DEMO_STAND_IN, {}};
    options.launcher = launcher;
    init_folder(folder, options);

    const auto marker = temp.path() / "installer-ran";
    // Starting in the release folder makes the later "/" meaningful, since the installer must have
    // changed directory itself to get there.
    const std::string command = "cd " + shell_quoted(folder.release().string()) +
                                " && MARLIN_DEMO_INSTALLER_MARKER=" + shell_quoted(marker.string()) + " " +
                                shell_quoted(folder.installer().string()) + " /P /UPDATE >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string ran = read_file(marker);
    // Takes everything from "pid " to the end, line end included. If the installer ran as process
    // 4711, this is "pid 4711" and a line end, and the launcher must have written "/", "pid 4711"
    // and "0" on three lines. An equal id means the same process went on as the launcher, so
    // std::system returned after the launcher had ended and its file can be read without waiting.
    const std::string pid = ran.substr(ran.find("pid "));
    // The installer's own process became the launcher, started with no
    // arguments from "/".
    EXPECT_EQ(read_file(started), "/\n" + pid + "0\n");
}

// Init must be repeatable. New keys would make a launcher configured with the old ones refuse the
// client, so the second run has to return the same public keys and leave the manifest byte for
// byte the same.
TEST_F(DemoBackend, InitAgainKeepsItsKeysAndItsClient) {
    const std::string manifest = read_file(folder->manifest());
    const DeploymentSettings again = init_folder(*folder, InitOptions{kDefaultPort, MARLIN_DEMO_STAND_IN, {}});
    EXPECT_EQ(again.manifest_key, settings->manifest_key);
    EXPECT_EQ(again.self_update_pubkey, settings->self_update_pubkey);
    EXPECT_EQ(read_file(folder->manifest()), manifest);
    EXPECT_EQ(read_file(folder->settings_env()), settings_env(*settings));

    for (const auto& secret :
         {folder->ca_key(), folder->server_key(), folder->manifest_seed(), folder->release_seed()}) {
        struct stat st{};
        ASSERT_EQ(::stat(secret.c_str(), &st), 0) << secret;
        // The mask drops the file type bits that st_mode also carries; 0600 leaves reading and
        // writing to the owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << secret;
    }
}

// Walks the launcher's path in order: a refused password, the sign-in, the account data, the
// manifest with its signature, one stored object and the installer. Later steps use the access
// token from the sign-in.
TEST_F(DemoBackend, ServeSignsInWithTheSecondFactorAndServesChannelAndRelease) {
    // Port 0 lets the system choose a free port, so tests can run beside each other. The second
    // value starts the storage host; tests that fetch no stored object pass nullopt for it.
    DemoServer server(*folder, ServeOptions{0, 0});
    const api::ApiClient api = client(server);

    auto wrong = api.request<json::Value>(
        net::Method::post, "login",
        api::JsonBody::of(Body{{{"email", std::string(DemoAccount::kEmail)}, {"password", "not-it"}}}));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code, Code::INVALID_CREDENTIALS);
    // A request without any token gets the same code as one with an expired token, which the
    // launcher answers with a new sign-in.
    EXPECT_EQ(api.request<models::Me>(net::Method::get, "me").error().code, Code::SESSION_EXPIRED);

    const models::TokenPair tokens = sign_in(api);
    const std::string access(tokens.accessToken.view());
    const auto me = api.request<models::Me>(net::Method::get, "me", std::nullopt, access);
    ASSERT_TRUE(me);
    EXPECT_EQ(me->email, DemoAccount::kEmail);
    EXPECT_EQ(me->coins, DemoAccount::kCoins);
    const auto accounts = api.request<models::Accounts>(net::Method::get, "accounts", std::nullopt, access);
    ASSERT_TRUE(accounts);
    ASSERT_EQ(accounts->accounts.size(), 1u);
    const auto status = api.request<models::Status>(net::Method::get, "status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->news.size(), 5u);

    // The manifest and its signature through the updater's own fetch.
    test_support::BearerSource source(api, access);
    const auto manifest_bytes = updater::fetch_update_resource(api, source, "manifest.json", updater::kManifestLimit);
    ASSERT_TRUE(manifest_bytes);
    // The signature is asked for by the hash of the manifest just received, so the pair belongs
    // together even if the client is published again between the two requests.
    const auto signature = updater::fetch_update_resource(
        api, source, updater::signature_resource(crypto::sha256_hex(*manifest_bytes)), updater::kSignatureLimit);
    ASSERT_TRUE(signature);
    const auto manifest =
        updater::verify_manifest(*manifest_bytes, *signature, *updater::parse_verifying_key(settings->manifest_key));
    ASSERT_TRUE(manifest);

#if defined(MARLIN_TEST_BUILD)
    // An object of the storage host: the redirect must pass the launcher's
    // rules for storage targets.
    const std::string stored = read_file(folder->storage_list()).substr(0, 64);
    // The storage list has one digest per line, each 64 hex digits long, so the first 64
    // characters are the first object's name.
    auto request = source.authorised_get(updater::file_resource_path(stored), runtime::CancelToken::none());
    // The HTTP client hands back the 307 and does not follow it, which leaves the launcher to
    // check the target before it sends the next request.
    const auto redirect = api.http().send(*request);
    ASSERT_TRUE(redirect);
    ASSERT_EQ(redirect->status, 307);
    const auto follow =
        updater::storage_request(api, *updater::redirect_location(*redirect), stored, settings->storage_host_suffix);
    ASSERT_TRUE(follow);
    const auto object = api.http().send(*follow);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->status, 200);
    // The object is named by the hash of its bytes, so hashing the body proves that the right one
    // arrived whole.
    EXPECT_EQ(crypto::sha256_hex(body_of(*object)), stored);
#endif

    // The release as the self-update reads, places and checks it.
    self_update::SelfUpdateSettings update_settings;
    update_settings.current_version = "0.1.22";
    update_settings.public_key = settings->self_update_pubkey;
    const auto component = self_update::UpdateComponent::create(update_settings);
    ASSERT_TRUE(component);
    const auto document = api.request<json::Value>(net::Method::get, "self-update");
    ASSERT_TRUE(document);
    const auto release = component->read_release(*document);
    // The result wraps an optional: the first check is for a readable document, the second for a
    // release in it. Both must hold before the double dereference below.
    ASSERT_TRUE(release && release->has_value());
    const self_update::ReleaseRecord& record = **release;
    EXPECT_EQ(record.version_text(), kReleaseVersion);
    // The URL is checked before the download, as it comes from the server's answer.
    ASSERT_TRUE(self_update::validate_download_url(api, record.version_text(), record.url));
    const auto installer = api.http().send(self_update::download_request(api, record.url, std::chrono::seconds(20)));
    ASSERT_TRUE(installer);
    const std::string bytes = body_of(*installer);
    EXPECT_TRUE(component->verify(record, crypto::as_bytes(bytes)));
}

// Follows one session through the control paths in an order that matters: the access token is
// ended first, while the refresh token still works, and then the refresh token is ended too.
TEST_F(DemoBackend, ControlPathsEndTokensAndListRequestsWithoutSecrets) {
    DemoServer server(*folder, ServeOptions{0, std::nullopt});
    const api::ApiClient api = client(server);
    // Throws on any answer but 200, so that a control request that did nothing cannot let the
    // checks after it pass by accident.
    const auto call = [&](std::string_view what) {
        auto answer = api.http().send(control(server, what));
        if (!answer || answer->status != 200) throw std::runtime_error("control request failed");
        return body_of(*answer);
    };
    const auto refresh = [&](const models::TokenPair& pair) {
        return api.request<models::TokenPair>(
            net::Method::post, "refresh",
            api::JsonBody::of(Body{{{"refreshToken", std::string(pair.refreshToken.view())}}}));
    };

    const models::TokenPair first = sign_in(api);
    call("expire-access");
    EXPECT_EQ(api.request<models::Me>(net::Method::get, "me", std::nullopt, first.accessToken.view()).error().code,
              Code::SESSION_EXPIRED);
    const auto second = refresh(first);
    ASSERT_TRUE(second);
    EXPECT_TRUE(api.request<models::Me>(net::Method::get, "me", std::nullopt, second->accessToken.view()));

    call("reject-refresh");
    EXPECT_EQ(refresh(*second).error().code, Code::SESSION_EXPIRED);

    const std::string log = call("requests");
    // An entry has the server, the method and the path but no body, which keeps the password and
    // the code out. The control requests already sent must not show up either.
    EXPECT_NE(log.find(R"({"server":"api","method":"POST","path":"/api/launcher/login/2fa"})"), std::string::npos)
        << log;
    EXPECT_EQ(log.find(DemoAccount::kPassword), std::string::npos);
    EXPECT_EQ(log.find(DemoAccount::kCode), std::string::npos);
    EXPECT_EQ(log.find("demo-control"), std::string::npos);

    call("reset");
    // The list is empty although reset and this request itself have just been sent, since control
    // paths are not recorded.
    EXPECT_EQ(call("requests"), R"({"requests":[]})");
    EXPECT_FALSE(refresh(*second));
}

// A session kept in its own file, on a clock the test sets: each server
// over the same file is the backend started again.
class DemoSessions : public DemoBackend {
protected:
    // The server gets a pointer to the fixture's clock, so advancing it also reaches a server that
    // is already running. The clock must therefore outlive each server, which it does as a member.
    ServeOptions options() const {
        ServeOptions o{0, std::nullopt};
        o.sessions = file;
        o.clock = &clock;
        return o;
    }
    bool kept() const { return std::filesystem::exists(file); }

    TempFolder own;
    // Declared after own because its initial value reads own.path(), and members are initialised
    // in the order of their declaration. gtest makes a new fixture object for each test, so no
    // session file carries over from one to another.
    std::filesystem::path file = own.path() / "sessions.json";
    runtime::FakeWallClock clock;
};

TEST_F(DemoSessions, ASignedInSessionIsHonouredByTheNextServerUntilItExpires) {
    models::TokenPair first;
    {
        // The inner block ends this server before the next one opens the same file.
        DemoServer server(*folder, options());
        first = sign_in(client(server));
    }
    EXPECT_TRUE(session::is_token_text(first.refreshToken.view()));
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    models::TokenPair second;
    {
        clock.advance(std::chrono::minutes(1));
        // One minute is within the access token's lifetime, so the new server must accept a token
        // that it did not issue itself.
        DemoServer server(*folder, options());
        const api::ApiClient api = client(server);
        EXPECT_EQ(me_outcome(api, first.accessToken.view()), "ok");
        auto refreshed = refresh(api, first.refreshToken.view());
        ASSERT_TRUE(refreshed);
        second = std::move(*refreshed);
        // Tokens of another run are never those of this one.
        EXPECT_NE(second.refreshToken.view(), first.refreshToken.view());
    }
    {
        // The access token's lifetime has passed; the refresh token's has not.
        clock.advance(std::chrono::seconds(901));
        DemoServer server(*folder, options());
        const api::ApiClient api = client(server);
        EXPECT_EQ(me_outcome(api, second.accessToken.view()), "SESSION_EXPIRED");
        // This token was spent when the previous server exchanged it for the second pair, and the
        // restart must not bring it back.
        EXPECT_EQ(refresh(api, first.refreshToken.view()).error().code, Code::SESSION_EXPIRED);
        auto refreshed = refresh(api, second.refreshToken.view());
        ASSERT_TRUE(refreshed);
        second = std::move(*refreshed);

        // Expiry while the server runs.
        clock.advance(kRefreshLifetime);
        // The clock has moved by exactly kRefreshLifetime since this token was issued, so a token
        // of that very age already counts as expired.
        EXPECT_EQ(refresh(api, second.refreshToken.view()).error().code, Code::SESSION_EXPIRED);
        // The expired session is also removed from disk, leaving nothing for a later server to
        // load.
        EXPECT_FALSE(kept());
    }
}

// Here the lifetime runs out between two servers, so the check has to work from the times kept in
// the file.
TEST_F(DemoSessions, ASessionThatExpiredWhileNoServerRanIsNotHonoured) {
    models::TokenPair tokens;
    {
        DemoServer server(*folder, options());
        tokens = sign_in(client(server));
    }
    clock.advance(kRefreshLifetime);
    DemoServer server(*folder, options());
    const api::ApiClient api = client(server);
    EXPECT_EQ(me_outcome(api, tokens.accessToken.view()), "SESSION_EXPIRED");
    EXPECT_EQ(refresh(api, tokens.refreshToken.view()).error().code, Code::SESSION_EXPIRED);
}

TEST_F(DemoSessions, ARevokedSessionStaysRevokedForTheNextServer) {
    struct Case {
        std::string_view name;
        // Returns void because ASSERT_TRUE leaves the function with a plain return. A failure
        // inside a lambda therefore ends just that lambda, and the loop's own checks still run.
        std::function<void(DemoServer&, const api::ApiClient&, const models::TokenPair&)> revoke;
    };
    const Case cases[] = {
        {"sign-out",
         [](DemoServer&, const api::ApiClient& api, const models::TokenPair& tokens) {
             ASSERT_TRUE(api.request<json::Value>(
                 net::Method::post, "logout",
                 api::JsonBody::of(Body{{{"refreshToken", std::string(tokens.refreshToken.view())}}})));
         }},
        {"reject-refresh",
         [](DemoServer& server, const api::ApiClient& api, const models::TokenPair&) {
             ASSERT_TRUE(api.http().send(control(server, "reject-refresh")));
         }},
        {"reset", [](DemoServer& server, const api::ApiClient& api,
                     const models::TokenPair&) { ASSERT_TRUE(api.http().send(control(server, "reset"))); }},
    };
    for (const auto& c : cases) {
        models::TokenPair tokens;
        {
            DemoServer server(*folder, options());
            const api::ApiClient api = client(server);
            tokens = sign_in(api);
            c.revoke(server, api, tokens);
        }
        // The file must be gone once the first server has ended. This also gives the next case a
        // clean start, since all of them use the same path.
        EXPECT_FALSE(kept()) << c.name;
        DemoServer server(*folder, options());
        const api::ApiClient api = client(server);
        EXPECT_EQ(me_outcome(api, tokens.accessToken.view()), "SESSION_EXPIRED") << c.name;
        EXPECT_EQ(refresh(api, tokens.refreshToken.view()).error().code, Code::SESSION_EXPIRED) << c.name;
    }
}

TEST_F(DemoSessions, ARefusedAccessTokenStaysRefusedWhileTheRefreshTokenWorks) {
    models::TokenPair tokens;
    {
        DemoServer server(*folder, options());
        const api::ApiClient api = client(server);
        tokens = sign_in(api);
        ASSERT_TRUE(api.http().send(control(server, "expire-access")));
    }
    DemoServer server(*folder, options());
    const api::ApiClient api = client(server);
    // The clock has not moved since the sign-in, so the refusal comes from the control request,
    // which the session file must have recorded, and not from the token's age.
    EXPECT_EQ(me_outcome(api, tokens.accessToken.view()), "SESSION_EXPIRED");
    EXPECT_TRUE(refresh(api, tokens.refreshToken.view()));
}

// The player signs in again; what the file held is never shown.
TEST_F(DemoSessions, ADamagedFileKeepsNoSessionAndIsReplacedAtTheNextSignIn) {
    const std::string secret = std::string(43, 'S');
    // The first text is not JSON at all; the second is well formed but has a refresh token and
    // nothing else, so parsing alone is not enough to accept it.
    for (const std::string& damaged : {std::string("{not json"), R"({"refreshToken":")" + secret + R"("})"}) {
        write_secret(file, damaged);
        ::testing::internal::CaptureStderr();
        // The file is read while the server is constructed, so the capture of stderr wraps just
        // this line.
        DemoServer server(*folder, options());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("is damaged"), std::string::npos) << said;
        EXPECT_EQ(said.find(secret), std::string::npos) << said;

        const api::ApiClient api = client(server);
        // The token from the damaged file must not work, even though it could be read from the
        // text.
        EXPECT_EQ(refresh(api, secret).error().code, Code::SESSION_EXPIRED);
        const models::TokenPair tokens = sign_in(api);
        ASSERT_TRUE(read_session(file));
        // Reading the file back shows that the sign-in replaced the damaged text with the new
        // session.
        EXPECT_EQ(read_session(file)->refresh, tokens.refreshToken.view());
    }
}

}  // namespace
}  // namespace marlin::demo
