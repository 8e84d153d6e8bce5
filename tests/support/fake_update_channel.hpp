// A stand-in for the update channel of the launcher API and for the
// object-storage host it redirects file downloads to: the manifest, its
// signature and file objects, answered correctly or with any of the ways a
// channel or a storage host can go wrong.
//
// The channel is a FakeLauncherApi (TLS or plain http on 127.0.0.1). The
// storage host is a second TLS server on 127.0.0.1 that clients reach
// under the name "objects.storage.test" on the https default port, through
// the HTTP client's connect override of test builds, so that its URLs carry
// no port, as a real storage host's do.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/api_client.hpp"
#include "core/models/error_record.hpp"
#include "core/net/http_request.hpp"
#include "core/updater/update_channel.hpp"
#include "fake_launcher_api.hpp"
#include "https_server.hpp"
#include "object_reply.hpp"

namespace marlin::test {

inline constexpr std::string_view kStorageHostName = "objects.storage.test";
// The suffix clients are told to accept for storage hosts.
inline constexpr std::string_view kStorageHostSuffix = ".storage.test";

// The account session as the updater sees it: prepares the authorised GET
// of a path below the API base with a fixed bearer token, or fails as told.
class FakeSession final : public updater::AuthorisedSource {
public:
    static constexpr std::string_view kToken = "test-access-token";

    explicit FakeSession(api::ApiClient api);

    Result<net::Request> authorised_get(std::string_view path, const runtime::CancelToken& cancel) override;

    // Every later call fails with `error`; none makes them succeed again.
    void fail_with(std::optional<ErrorRecord> error);
    // The total time-out of the prepared requests (1800 s by default).
    void set_total_timeout(std::chrono::milliseconds timeout);

    std::size_t calls() const;
    std::vector<std::string> paths() const;

private:
    api::ApiClient api_;
    mutable std::mutex mutex_;
    std::optional<ErrorRecord> failure_;
    std::chrono::milliseconds total_timeout_{1'800'000};
    std::vector<std::string> paths_;
};

class FakeUpdateChannel {
public:
    struct Options {
        // The API over TLS; false: plain http (a loopback development base).
        bool tls = true;
    };

    FakeUpdateChannel();
    explicit FakeUpdateChannel(Options options);
    // Both servers are stopped before the objects their handlers read.
    ~FakeUpdateChannel();
    FakeUpdateChannel(const FakeUpdateChannel&) = delete;
    FakeUpdateChannel& operator=(const FakeUpdateChannel&) = delete;

    // Serves `bytes` under their SHA-256, which it returns.
    std::string add_object(std::string bytes);
    // Serves `bytes` under a digest of the test's choosing.
    void add_object(const std::string& digest, std::string bytes);

    // How requests for the object are answered, in turn (the last one
    // repeats); correctly until told otherwise.
    void answer_channel(const std::string& digest, std::vector<ObjectAnswer> answers);
    void answer_storage(const std::string& digest, std::vector<ObjectAnswer> answers);

    // Requests received for the object, in order.
    std::vector<RecordedRequest> channel_requests(std::string_view digest) const;
    std::vector<RecordedRequest> storage_requests(std::string_view digest) const;
    std::vector<RecordedRequest> mirror_requests(std::string_view digest) const;

    // The object's URL on the storage host: no port, path ".../files/<digest>".
    static std::string storage_url(std::string_view digest);
    // The object on the API server itself, same origin as the base, path
    // "/api/launcher/mirror/files/<digest>"; always answered correctly.
    std::string mirror_url(std::string_view digest) const;
    // The relative path of the object below the base.
    static std::string file_path(std::string_view digest);

    // "manifest.json" and "manifest.sig" (any query) of the update root.
    void publish(std::string manifest, std::string signature);
    static std::string manifest_path();
    static std::string signature_path();

    std::string base() const { return api_.base(); }
    // A client of the channel that trusts the test CA and reaches the
    // storage host by its name.
    api::ApiClient client() const;
    // One session over client(), made on first use.
    std::shared_ptr<FakeSession> session();

    FakeLauncherApi& api() noexcept { return api_; }
    HttpsServer& storage() noexcept { return storage_; }

private:
    struct Object {
        std::string bytes;
        std::vector<ObjectAnswer> channel;
        std::vector<ObjectAnswer> storage;
        std::size_t channel_seen = 0;
        std::size_t storage_seen = 0;
    };
    enum class Host { channel, storage, mirror };

    Reply answer(const std::string& digest, Host host, const RecordedRequest& request);

    Options options_;
    FakeLauncherApi api_;
    HttpsServer storage_;
    mutable std::mutex mutex_;
    std::map<std::string, Object, std::less<>> objects_;
    std::shared_ptr<FakeSession> session_;
};

}  // namespace marlin::test
