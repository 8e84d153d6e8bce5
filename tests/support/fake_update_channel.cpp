/*
 * Serves update files from two local servers and records how clients fetch them. Adding an object
 * stores its bytes under a digest and registers a channel, a mirror and a storage route, which all
 * end in answer(). The scripted answer is picked there at request time, so a test can change the
 * script between requests, but only for a digest already added. The map, its counters and the
 * lazily made session share one mutex; the fake session has its own.
 */
#include "fake_update_channel.hpp"
#include "api_limits.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/crypto/sha256.hpp"
#include "core/updater/update_channel.hpp"

namespace marlin::test {

namespace {

constexpr std::string_view kStoragePrefix = "/bucket/client/files/";
constexpr std::string_view kMirrorPrefix = "mirror/files/";

FakeLauncherApi::Options api_options(const FakeUpdateChannel::Options& options) {
    FakeLauncherApi::Options o;
    o.tls = options.tls;
    return o;
}

// Takes the list by value so that matching records can be moved out of it; their order is kept.
std::vector<RecordedRequest> with_path(std::vector<RecordedRequest> all, const std::string& path) {
    std::vector<RecordedRequest> out;
    for (auto& r : all) {
        if (r.path == path) out.push_back(std::move(r));
    }
    return out;
}

}  // namespace

// --- session --------------------------------------------------------------------

FakeSession::FakeSession(api::ApiClient api) : api_(std::move(api)) {}

Result<net::Request> FakeSession::authorised_get(std::string_view path, const runtime::CancelToken&) {
    std::lock_guard lock(mutex_);
    // Recorded before the failure check, so refused calls also count in calls() and paths().
    paths_.emplace_back(path);
    if (failure_) return std::unexpected(*failure_);
    net::Request request;
    request.method = net::Method::get;
    request.url = api_.url_for(path);
    request.set_bearer(kToken);
    request.headers.set("Accept-Encoding", "identity");
    request.total_timeout = total_timeout_;
    return request;
}

void FakeSession::fail_with(std::optional<ErrorRecord> error) {
    std::lock_guard lock(mutex_);
    failure_ = error;
}

void FakeSession::set_total_timeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    total_timeout_ = timeout;
}

std::size_t FakeSession::calls() const {
    std::lock_guard lock(mutex_);
    return paths_.size();
}

std::vector<std::string> FakeSession::paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
}

// --- channel --------------------------------------------------------------------

FakeUpdateChannel::FakeUpdateChannel() : FakeUpdateChannel(Options{}) {}

FakeUpdateChannel::FakeUpdateChannel(Options options) : options_(options), api_(api_options(options)) {}

// Members are destroyed in reverse order of declaration, so without these stops the mutex and the
// map would go while a server could still run a handler that uses them.
FakeUpdateChannel::~FakeUpdateChannel() {
    api_.stop();
    storage_.stop();
}

std::string FakeUpdateChannel::add_object(std::string bytes) {
    std::string digest = crypto::sha256_hex(bytes);
    add_object(digest, std::move(bytes));
    return digest;
}

void FakeUpdateChannel::add_object(const std::string& digest, std::string bytes) {
    {
        std::lock_guard lock(mutex_);
        // A digest added again gets new bytes but keeps its scripted answers and counters. The
        // entry must exist before the routes below, since answer() looks it up with at().
        objects_[digest].bytes = std::move(bytes);
    }
    api_.on("GET", file_path(digest),
            [this, digest](const RecordedRequest& r) { return answer(digest, Host::channel, r); });
    api_.on("GET", std::string(kMirrorPrefix) + digest,
            [this, digest](const RecordedRequest& r) { return answer(digest, Host::mirror, r); });
    storage_.on("GET", std::string(kStoragePrefix) + digest,
                [this, digest](const RecordedRequest& r) { return answer(digest, Host::storage, r); });
}

void FakeUpdateChannel::answer_channel(const std::string& digest, std::vector<ObjectAnswer> answers) {
    std::lock_guard lock(mutex_);
    // Throws std::out_of_range for a digest that was never added. Resetting the counter makes the
    // new script start at its first answer.
    auto& object = objects_.at(digest);
    object.channel = std::move(answers);
    object.channel_seen = 0;
}

void FakeUpdateChannel::answer_storage(const std::string& digest, std::vector<ObjectAnswer> answers) {
    std::lock_guard lock(mutex_);
    auto& object = objects_.at(digest);
    object.storage = std::move(answers);
    object.storage_seen = 0;
}

Reply FakeUpdateChannel::answer(const std::string& digest, Host host, const RecordedRequest& request) {
    ObjectAnswer chosen;
    std::string bytes;
    {
        std::lock_guard lock(mutex_);
        Object& object = objects_.at(digest);
        bytes = object.bytes;
        // With two scripted answers, three requests see counts 0, 1 and 2 and get answers 0, 1 and
        // 1. An empty script leaves the default answer and must skip the index, as size() - 1
        // would wrap around.
        auto pick = [&](const std::vector<ObjectAnswer>& answers, std::size_t& seen) {
            if (!answers.empty()) chosen = answers[std::min(seen, answers.size() - 1)];
            ++seen;
        };
        // A mirror request matches neither line, so it keeps the default answer and moves no
        // counter.
        if (host == Host::channel) pick(object.channel, object.channel_seen);
        if (host == Host::storage) pick(object.storage, object.storage_seen);
    }
    return object_reply(chosen, bytes, request, storage_url(digest));
}

std::vector<RecordedRequest> FakeUpdateChannel::channel_requests(std::string_view digest) const {
    // Routes are registered by relative path but recorded by full path, hence the expansion before
    // comparing.
    return with_path(api_.requests(), FakeLauncherApi::path(file_path(digest)));
}

std::vector<RecordedRequest> FakeUpdateChannel::storage_requests(std::string_view digest) const {
    return with_path(storage_.requests(), std::string(kStoragePrefix) + std::string(digest));
}

std::vector<RecordedRequest> FakeUpdateChannel::mirror_requests(std::string_view digest) const {
    return with_path(api_.requests(), FakeLauncherApi::path(std::string(kMirrorPrefix) + std::string(digest)));
}

std::string FakeUpdateChannel::storage_url(std::string_view digest) {
    return "https://" + std::string(kStorageHostName) + std::string(kStoragePrefix) + std::string(digest);
}

std::string FakeUpdateChannel::mirror_url(std::string_view digest) const {
    return api_.url(std::string(kMirrorPrefix) + std::string(digest));
}

std::string FakeUpdateChannel::file_path(std::string_view digest) {
    return std::string(updater::kUpdateRootPath) + "files/" + std::string(digest);
}

std::string FakeUpdateChannel::manifest_path() {
    return std::string(updater::kUpdateRootPath) + std::string(updater::kManifestResource);
}

std::string FakeUpdateChannel::signature_path() { return std::string(updater::kUpdateRootPath) + "manifest.sig"; }

// The signature is not checked against the manifest, so a test can publish a pair that does not
// match.
void FakeUpdateChannel::publish(std::string manifest, std::string signature) {
    Reply m;
    m.body = std::move(manifest);
    m.header("Content-Type", "application/json");
    api_.on("GET", manifest_path(), m);
    Reply s;
    s.body = std::move(signature);
    s.header("Content-Type", "application/octet-stream");
    api_.on("GET", signature_path(), s);
}

api::ApiClient FakeUpdateChannel::client() const {
    // Connections to the storage name go to the local server's actual port, while the URLs from
    // storage_url() stay without one.
    std::vector<net::ConnectOverride> overrides{
        net::ConnectOverride{std::string(kStorageHostName), 0, "127.0.0.1", storage_.port()}};
    const api::PlainHttp plain_http = options_.tls ? api::PlainHttp::refused : api::PlainHttp::development_hosts;
    auto client = api::ApiClient::create(api_.base(), plain_http, FakeLauncherApi::ca_file(), std::move(overrides),
                                         test_support::lenient_api_limits());
    if (!client) throw std::runtime_error("the channel's client cannot be made");
    return std::move(*client);
}

// Callers share one session, so its record covers all their requests. client() runs with the lock
// held and therefore must not take mutex_ itself.
std::shared_ptr<FakeSession> FakeUpdateChannel::session() {
    std::lock_guard lock(mutex_);
    if (!session_) session_ = std::make_shared<FakeSession>(client());
    return session_;
}

}  // namespace marlin::test
