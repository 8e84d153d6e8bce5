/*
 * Runs the demo's HTTPS API and, if asked, a second server as the storage host, from what init
 * left in the folder. The constructor reads the keys, puts back the last session and registers the
 * routes. Manifest, objects and installer are read into memory at that point, so a later init
 * shows only after a restart. The account, manifest, signature and object handlers on the API
 * check the access token themselves before they answer. Control routes let a test end sessions and
 * read the request log, whose starting points are guarded by a mutex.
 */
#include "demo_server.hpp"

#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/crypto/random.hpp"
#include "core/crypto/sha256.hpp"
#include "core/json/json.hpp"
#include "core/json/writer.hpp"
#include "core/updater/update_channel.hpp"
#include "demo_files.hpp"
#include "demo_news.hpp"
#include "demo_release.hpp"
#include "demo_sessions.hpp"
#include "object_reply.hpp"

namespace marlin::demo {
namespace {

using test::FakeLauncherApi;
using test::RecordedRequest;
using test::Reply;

// The request log leaves out paths under this prefix, so a new control route belongs under it too.
constexpr std::string_view kControlPrefix = "/demo-control/";
constexpr std::chrono::minutes kTicketLifetime{10};

test::FakeSessionApi::Account demo_account() {
    test::FakeSessionApi::Account a;
    a.email = DemoAccount::kEmail;
    a.password = DemoAccount::kPassword;
    a.two_factor = true;
    a.code = DemoAccount::kCode;
    a.recovery_code = DemoAccount::kRecoveryCode;
    a.expires_in = 900;
    a.refresh_lifetime = kRefreshLifetime;
    return a;
}

// 43 letters, digits, "-" and "_", the token form the launcher accepts: the
// demo's tokens outlive a run, so they must not repeat from one to the next.
std::string random_token() {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    static_assert(kAlphabet.size() == 64);
    std::string out;
    // 64 symbols divide the 256 byte values evenly, so each symbol is equally likely. A byte of
    // 200 gives 200 % 64 = 8, the letter I.
    for (const std::uint8_t b : crypto::random_array<43>()) out.push_back(kAlphabet[b % kAlphabet.size()]);
    return out;
}

// A failed write is reported and dropped here, so the exception does not travel into the server
// that calls this hook.
void keep_session_in(const std::filesystem::path& file, const test::FakeSessionApi::Session& session) {
    try {
        write_session(file, session);
    } catch (const std::exception& e) {
        // The session still works while this server runs.
        std::cerr << "marlin-demo-backend: " << e.what() << "\n" << std::flush;
    }
}

std::string me_json() {
    std::string out;
    json::Writer(out)
        .begin_object()
        .field("email", std::string(DemoAccount::kEmail))
        .field("prefix", std::string("demo"))
        .field("coins", std::string(DemoAccount::kCoins))
        .field("isAdmin", false)
        .end_object();
    return out;
}

std::string accounts_json() {
    std::string out;
    json::Writer w(out);
    w.begin_object().key("accounts").begin_array();
    w.begin_object()
        .field("id", std::string(DemoAccount::kGameAccount))
        .field("login", std::string(DemoAccount::kGameLogin))
        .key("characters")
        .begin_array();
    w.begin_object()
        .field("id", 1001)
        .field("name", std::string("Aurelia"))
        .field("level", 76)
        .field("classId", 97)
        .field("online", false)
        .field("clanId", 301)
        .field("lastConnection", std::string("2026-12-15T20:14:00Z"))
        .end_object();
    // The second character has null where the first has a clan and a last connection, so a client
    // meets both forms.
    w.begin_object()
        .field("id", 1002)
        .field("name", std::string("Brannoc"))
        .field("level", 52)
        .field("classId", 3)
        .field("online", false)
        .key("clanId")
        .null()
        .key("lastConnection")
        .null()
        .end_object();
    w.end_array().end_object();
    w.end_array().end_object();
    return out;
}

std::string rfc3339(std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    // gmtime_r fills the caller's own struct. Plain gmtime shares one buffer, which handlers on
    // different threads could overwrite. The text takes 20 characters and a terminator, well
    // within the 32.
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// 16 letters and digits: the ticket form the launcher accepts.
std::string ticket_text() {
    // 57 symbols, without I, O, l, 0 and 1, which are easily mistaken for one another.
    static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::string out;
    for (const std::uint8_t b : crypto::random_array<16>()) out.push_back(kAlphabet[b % kAlphabet.size()]);
    return out;
}

// The title enters the markup as it stands, so it must already be valid HTML text. The callers
// here pass fixed titles.
std::string site_page(std::string_view title) {
    return "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><title>L2 Marlin demo</title>"
           "<body style=\"font-family:sans-serif;margin:3em\"><h1>L2 Marlin demo site</h1><p>" +
           std::string(title) + "</p><p>This page is served by the demo backend on this computer.</p></body></html>";
}

}  // namespace

// The keys are read before the body runs, because both servers are given a pointer to the CA that
// `keys_` owns. In a folder without keys this throws and no server starts.
DemoServer::DemoServer(const DemoFolder& folder, ServeOptions options) : keys_(read_keys(folder)) {
    FakeLauncherApi::Options api_options;
    api_options.ca = keys_.ca.get();
    api_options.port = options.port;
    api_ = std::make_unique<test::FakeSessionApi>(demo_account(), api_options);
    // The caller must set the clock, as it is dereferenced here.
    api_->set_wall_clock(*options.clock);
    api_->issue_tokens_from(random_token);
    const std::filesystem::path sessions = options.sessions.empty() ? folder.sessions() : options.sessions;
    if (auto kept = read_session(sessions)) api_->restore_session(*kept);
    // The hook outlives this constructor, so it holds its own copy of the path.
    api_->keep_session(
        [sessions](const test::FakeSessionApi::Session& session) { keep_session_in(sessions, session); });
    if (options.storage_port) {
        test::HttpsServer::Options storage_options;
        storage_options.ca = keys_.ca.get();
        storage_options.port = *options.storage_port;
        // A storage host that cannot start, for instance because port 443 needs extra rights, does
        // not stop the demo. The reason is kept, `storage_` stays null and the API then sends each
        // object itself.
        try {
            storage_ = std::make_unique<test::HttpsServer>(storage_options);
        } catch (const std::exception& e) {
            storage_problem_ = e.what();
        }
    }
    // The storage server must be settled before this point: the channel routes look at `storage_`
    // to choose between redirecting and answering directly. The portal and release routes put the
    // API's own origin into their answers, so the API server must exist as well.
    install_account_routes();
    install_portal_routes();
    install_channel_routes(folder, options.object_delay);
    install_release_routes(folder);
    install_control_routes();
}

// Stops the servers before the members go away, because handlers refer to this object and to the
// API it owns.
DemoServer::~DemoServer() { stop(); }

std::string DemoServer::origin() const { return "https://127.0.0.1:" + std::to_string(port()); }

// The destructor calls this too, so after an explicit call it runs a second time.
void DemoServer::stop() {
    api_->stop();
    if (storage_) storage_->stop();
}

void DemoServer::install_account_routes() {
    test::FakeSessionApi& api = *api_;
    // Puts the token check in front of an answer, so that a route states only its content. The
    // wrapped handler outlives this function: it owns the moved answer, and its reference leads to
    // the object behind `api_`, not to a local variable.
    const auto authorised = [&api](std::function<Reply(const RecordedRequest&)> answer) {
        return test::Handler([&api, answer = std::move(answer)](const RecordedRequest& r) {
            if (!api.authorised(r)) return FakeLauncherApi::error(401, "UNAUTHENTICATED");
            return answer(r);
        });
    };
    api.on("GET", "me", authorised([](const RecordedRequest&) { return Reply::json(200, me_json()); }));
    api.on("GET", "accounts", authorised([](const RecordedRequest&) { return Reply::json(200, accounts_json()); }));
    api.on("POST", "play", authorised([](const RecordedRequest& r) {
               // The one demo game account is accepted; another id gets a 404 and no ticket.
               if (FakeLauncherApi::string_member(r.body, "gameAccountId") != DemoAccount::kGameAccount) {
                   return FakeLauncherApi::error(404, "GAME_ACCOUNT_NOT_FOUND");
               }
               std::string out;
               json::Writer(out)
                   .begin_object()
                   .field("gameAccountId", std::string(DemoAccount::kGameAccount))
                   .field("login", std::string(DemoAccount::kGameLogin))
                   .field("ticket", ticket_text())
                   .field("expiresAt", rfc3339(std::chrono::system_clock::now() + kTicketLifetime))
                   .end_object();
               return Reply::json(200, std::move(out));
           }));
}

void DemoServer::install_portal_routes() {
    // Composed once and served unchanged for as long as the server runs.
    api_->on("GET", "status", Reply::json(200, status_json(origin())));
    const auto& items = news_items();
    // The index joins an item to its picture. Routes given to the API lie below its base path,
    // while those given to server() name the full path; both must match the URLs in the status
    // answer.
    for (std::size_t i = 0; i < items.size(); ++i) {
        api_->on("GET", "news-image/" + items[i].slug, Reply::text(200, news_image(i), "image/png"));
        api_->server().on("GET", "/noticias/" + items[i].slug,
                          Reply::text(200, site_page(items[i].title), "text/html"));
    }
    // The pages the launcher opens in the browser when the API host is not
    // the production one.
    for (const auto& [path, title] : std::map<std::string, std::string>{{"/", "Home"},
                                                                        {"/registro", "Create an account"},
                                                                        {"/recuperar", "Recover your password"},
                                                                        {"/panel", "Account panel"}}) {
        api_->server().on("GET", path, Reply::text(200, site_page(title), "text/html"));
    }
}

void DemoServer::install_channel_routes(const DemoFolder& folder, std::chrono::milliseconds object_delay) {
    test::FakeSessionApi& api = *api_;
    const std::string root(updater::kUpdateRootPath);
    const std::string manifest = read_file(folder.manifest());
    const std::string signature = read_file(folder.signature());
    // Taken from the very bytes that are served, so a launcher that hashes the manifest it
    // received asks for this same value.
    const std::string digest = crypto::sha256_hex(manifest);

    api.on("GET", root + std::string(updater::kManifestResource), [&api, manifest](const RecordedRequest& r) {
        if (!api.authorised(r)) return FakeLauncherApi::error(401, "UNAUTHENTICATED");
        return Reply::text(200, manifest, "application/json");
    });
    api.on("GET", root + "manifest.sig", [&api, signature, digest](const RecordedRequest& r) {
        if (!api.authorised(r)) return FakeLauncherApi::error(401, "UNAUTHENTICATED");
        // The signature of another manifest than this one is not here.
        if (r.query != "sha256=" + digest) return Reply::text(404, "not found");
        return Reply::text(200, signature, "application/octet-stream");
    });

    std::string storage_list = read_file(folder.storage_list());
    std::set<std::string> via_storage;
    // Splits the list at line feeds: "ab\ncd\n" gives "ab" and "cd". A last line without a line
    // feed counts too, because substr cuts the oversized length at the end of the text.
    for (std::size_t at = 0; at < storage_list.size();) {
        const std::size_t end = storage_list.find('\n', at);
        via_storage.insert(storage_list.substr(at, end - at));
        at = end == std::string::npos ? storage_list.size() : end + 1;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder.objects())) {
        const std::string object_digest = entry.path().filename().string();
        // The API and storage handlers share one buffer, so an object lies in memory once however
        // it is fetched. It lives as long as a handler holds it.
        auto bytes = std::make_shared<const std::string>(read_file(entry.path()));
        const std::string location =
            "https://" + std::string(kStorageHost) + std::string(kStoragePrefix) + object_digest;
        // Decided once at start. Without a storage server, the listed objects are answered
        // directly like the others.
        const bool redirect = storage_ && via_storage.contains(object_digest);
        api.on("GET", root + "files/" + object_digest,
               [&api, bytes, redirect, location, object_delay](const RecordedRequest& r) {
                   if (!api.authorised(r)) return FakeLauncherApi::error(401, "UNAUTHENTICATED");
                   // The delay holds back redirects as well as direct answers. The storage host
                   // answers without it.
                   if (object_delay.count() > 0) std::this_thread::sleep_for(object_delay);
                   if (redirect) return Reply::redirect(307, location);
                   return test::object_reply(test::ObjectAnswer::correct(), *bytes, r, location);
               });
        // The storage host knows every object, not only the listed ones; the list decides just
        // which requests are sent there.
        if (storage_) {
            storage_->on("GET", std::string(kStoragePrefix) + object_digest,
                         [bytes, location](const RecordedRequest& r) {
                             return test::object_reply(test::ObjectAnswer::correct(), *bytes, r, location);
                         });
        }
    }
}

void DemoServer::install_release_routes(const DemoFolder& folder) {
    // The signature is embedded in the release document, and the installer it belongs to is read
    // in the same step, so the two served answers stay fixed together.
    const std::string signature = read_file(folder.installer_signature());
    api_->on("GET", "self-update", Reply::json(200, release_document(origin(), signature)));
    api_->server().on("GET", installer_path(),
                      Reply::text(200, read_file(folder.installer()), "application/octet-stream"));
}

void DemoServer::install_control_routes() {
    test::HttpsServer& server = api_->server();
    const std::string prefix(kControlPrefix);
    server.on("POST", prefix + "reject-refresh", [this](const RecordedRequest&) {
        api_->forget_tokens();
        return Reply::json(200, "{}");
    });
    server.on("POST", prefix + "expire-access", [this](const RecordedRequest&) {
        api_->expire_access();
        return Reply::json(200, "{}");
    });
    server.on("POST", prefix + "reset", [this](const RecordedRequest&) {
        api_->forget_tokens();
        // Guards the two starting points, which a log request on another thread may be reading.
        // The recorded requests are not erased: after 12 of them the start becomes 12, and the log
        // begins with the entry at that index.
        std::lock_guard lock(mutex_);
        api_log_start_ = api_->request_count();
        storage_log_start_ = storage_ ? storage_->request_count() : 0;
        return Reply::json(200, "{}");
    });
    server.on("GET", prefix + "requests", [this](const RecordedRequest&) { return Reply::json(200, request_log()); });
}

std::string DemoServer::request_log() const {
    std::size_t api_start = 0;
    std::size_t storage_start = 0;
    {
        // Both starts are copied under one lock, so they come from the same reset. The lock is
        // released before the servers are asked for their requests.
        std::lock_guard lock(mutex_);
        api_start = api_log_start_;
        storage_start = storage_log_start_;
    }
    std::string out;
    json::Writer w(out);
    w.begin_object().key("requests").begin_array();
    const auto write = [&w](std::string_view server, const std::vector<RecordedRequest>& log, std::size_t start) {
        // A start equal to the log's size gives no entries, which is the state right after a
        // reset.
        for (std::size_t i = start; i < log.size(); ++i) {
            if (log[i].path.starts_with(kControlPrefix)) continue;
            w.begin_object()
                .field("server", std::string(server))
                .field("method", log[i].method)
                .field("path", log[i].path)
                .end_object();
        }
    };
    // Entries are grouped by server, the API's first, so their order says nothing about timing
    // between the two servers.
    write("api", api_->requests(), api_start);
    if (storage_) write("storage", storage_->requests(), storage_start);
    w.end_array().end_object();
    return out;
}

}  // namespace marlin::demo
