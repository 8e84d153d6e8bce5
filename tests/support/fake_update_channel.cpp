#include "fake_update_channel.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/crypto/sha256.hpp"
#include "core/updater/update_channel.hpp"

namespace marlin::test {

namespace {

constexpr std::string_view storage_prefix = "/bucket/client/files/";
constexpr std::string_view mirror_prefix = "mirror/files/";

FakeLauncherApi::Options api_options(const FakeUpdateChannel::Options& options) {
    FakeLauncherApi::Options o;
    o.tls = options.tls;
    return o;
}

// The first byte of "bytes=N-"; none for any other form.
std::optional<std::uint64_t> range_start(const std::optional<std::string>& header) {
    if (!header) return std::nullopt;
    const std::string_view text = *header;
    constexpr std::string_view prefix = "bytes=";
    if (text.substr(0, prefix.size()) != prefix || text.size() < prefix.size() + 2 || text.back() != '-') {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text.substr(prefix.size(), text.size() - prefix.size() - 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::string right_content_range(std::uint64_t first, std::uint64_t size) {
    const std::uint64_t last = size == 0 ? 0 : size - 1;
    return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
}

Reply object_reply(const ObjectAnswer& a, const std::string& object, const RecordedRequest& request,
                   const std::string& default_location) {
    Reply reply;
    if (a.redirect) {
        reply = Reply::redirect(*a.redirect, a.location.value_or(default_location));
    } else if (a.status) {
        reply = Reply::text(*a.status, "refused");
    } else {
        std::string body = object;
        if (a.corrupt && !body.empty()) body[body.size() / 2] = static_cast<char>(body[body.size() / 2] ^ 0x5a);
        const auto first = range_start(request.header("Range"));
        if (a.content_range) {
            reply.status = 206;
            if (first) body.erase(0, std::min<std::size_t>(*first, body.size()));
            reply.header("Content-Range", *a.content_range);
        } else if (first && !a.ignore_range) {
            if (*first >= body.size()) {
                reply = Reply::text(416, "");
                reply.header("Content-Range", "bytes */" + std::to_string(object.size()));
                return reply;
            }
            reply.status = 206;
            body.erase(0, *first);
            reply.header("Content-Range", right_content_range(*first, object.size()));
        } else {
            reply.status = 200;
        }
        if (a.truncate_to) body.resize(std::min(body.size(), *a.truncate_to));
        body += a.extra;
        reply.header("Content-Type", "application/octet-stream");
        if (a.content_encoding) reply.header("Content-Encoding", *a.content_encoding);
        reply.body = std::move(body);
    }
    if (a.stall_head) reply.pause_before_head = Pause{0, a.stall_head, {}};
    if (a.stall_gate) reply.body_pauses.push_back(Pause{a.stall_at, a.stall_gate, {}});
    reply.drop_after = a.drop_after;
    return reply;
}

std::vector<RecordedRequest> with_path(std::vector<RecordedRequest> all, const std::string& path) {
    std::vector<RecordedRequest> out;
    for (auto& r : all) {
        if (r.path == path) out.push_back(std::move(r));
    }
    return out;
}

}  // namespace

// --- answers --------------------------------------------------------------------

ObjectAnswer ObjectAnswer::with_status(int status) {
    ObjectAnswer a;
    a.status = status;
    return a;
}

ObjectAnswer ObjectAnswer::redirect_to(int status, std::optional<std::string> location) {
    ObjectAnswer a;
    a.redirect = status;
    a.location = std::move(location);
    return a;
}

ObjectAnswer ObjectAnswer::ignoring_range() {
    ObjectAnswer a;
    a.ignore_range = true;
    return a;
}

ObjectAnswer ObjectAnswer::with_content_range(std::string content_range) {
    ObjectAnswer a;
    a.content_range = std::move(content_range);
    return a;
}

ObjectAnswer ObjectAnswer::encoded(std::string content_encoding) {
    ObjectAnswer a;
    a.content_encoding = std::move(content_encoding);
    return a;
}

ObjectAnswer ObjectAnswer::truncated(std::size_t bytes) {
    ObjectAnswer a;
    a.truncate_to = bytes;
    return a;
}

ObjectAnswer ObjectAnswer::over_sending(std::size_t extra_bytes) {
    ObjectAnswer a;
    a.extra.assign(extra_bytes, 'x');
    return a;
}

ObjectAnswer ObjectAnswer::corrupted() {
    ObjectAnswer a;
    a.corrupt = true;
    return a;
}

ObjectAnswer ObjectAnswer::dropped_after(std::size_t bytes) {
    ObjectAnswer a;
    a.drop_after = bytes;
    return a;
}

ObjectAnswer ObjectAnswer::stalled_head(std::shared_ptr<Gate> gate) {
    ObjectAnswer a;
    a.stall_head = std::move(gate);
    return a;
}

ObjectAnswer ObjectAnswer::stalled_in_body(std::size_t at, std::shared_ptr<Gate> gate) {
    ObjectAnswer a;
    a.stall_at = at;
    a.stall_gate = std::move(gate);
    return a;
}

// --- session --------------------------------------------------------------------

FakeSession::FakeSession(api::ApiClient api) : api_(std::move(api)) {}

Result<net::Request> FakeSession::authorised_get(std::string_view path, const runtime::CancelToken&) {
    std::lock_guard lock(mutex_);
    paths_.emplace_back(path);
    if (failure_) return std::unexpected(*failure_);
    net::Request request;
    request.method = net::Method::get;
    request.url = api_.url_for(path);
    request.set_bearer(token);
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

std::string FakeUpdateChannel::add_object(std::string bytes) {
    std::string digest = crypto::sha256_hex(bytes);
    add_object(digest, std::move(bytes));
    return digest;
}

void FakeUpdateChannel::add_object(const std::string& digest, std::string bytes) {
    {
        std::lock_guard lock(mutex_);
        objects_[digest].bytes = std::move(bytes);
    }
    api_.on("GET", file_path(digest), [this, digest](const RecordedRequest& r) { return answer(digest, Host::channel, r); });
    api_.on("GET", std::string(mirror_prefix) + digest,
            [this, digest](const RecordedRequest& r) { return answer(digest, Host::mirror, r); });
    storage_.on("GET", std::string(storage_prefix) + digest,
                [this, digest](const RecordedRequest& r) { return answer(digest, Host::storage, r); });
}

void FakeUpdateChannel::answer_channel(const std::string& digest, std::vector<ObjectAnswer> answers) {
    std::lock_guard lock(mutex_);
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
        auto pick = [&](const std::vector<ObjectAnswer>& answers, std::size_t& seen) {
            if (!answers.empty()) chosen = answers[std::min(seen, answers.size() - 1)];
            ++seen;
        };
        if (host == Host::channel) pick(object.channel, object.channel_seen);
        if (host == Host::storage) pick(object.storage, object.storage_seen);
    }
    return object_reply(chosen, bytes, request, storage_url(digest));
}

std::vector<RecordedRequest> FakeUpdateChannel::channel_requests(std::string_view digest) const {
    return with_path(api_.requests(), FakeLauncherApi::path(file_path(digest)));
}

std::vector<RecordedRequest> FakeUpdateChannel::storage_requests(std::string_view digest) const {
    return with_path(storage_.requests(), std::string(storage_prefix) + std::string(digest));
}

std::vector<RecordedRequest> FakeUpdateChannel::mirror_requests(std::string_view digest) const {
    return with_path(api_.requests(), FakeLauncherApi::path(std::string(mirror_prefix) + std::string(digest)));
}

std::string FakeUpdateChannel::storage_url(std::string_view digest) {
    return "https://" + std::string(storage_host_name) + std::string(storage_prefix) + std::string(digest);
}

std::string FakeUpdateChannel::mirror_url(std::string_view digest) const {
    return api_.url(std::string(mirror_prefix) + std::string(digest));
}

std::string FakeUpdateChannel::file_path(std::string_view digest) {
    return std::string(updater::update_root_path) + "files/" + std::string(digest);
}

std::string FakeUpdateChannel::manifest_path() {
    return std::string(updater::update_root_path) + std::string(updater::manifest_resource);
}

std::string FakeUpdateChannel::signature_path() { return std::string(updater::update_root_path) + "manifest.sig"; }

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
    std::vector<net::ConnectOverride> overrides{
        net::ConnectOverride{std::string(storage_host_name), 0, "127.0.0.1", storage_.port()}};
    auto client = api::ApiClient::create(api_.base(), options_.tls, FakeLauncherApi::ca_file(), std::move(overrides));
    if (!client) throw std::runtime_error("the channel's client cannot be made");
    return std::move(*client);
}

std::shared_ptr<FakeSession> FakeUpdateChannel::session() {
    std::lock_guard lock(mutex_);
    if (!session_) session_ = std::make_shared<FakeSession>(client());
    return session_;
}

}  // namespace marlin::test
