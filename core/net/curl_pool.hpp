// libcurl handles shared by the requests of one client: a pool of easy
// handles, each with its own multi handle so that its connection cache
// survives between requests, and one share handle for DNS answers and TLS
// sessions. (libcurl does not support sharing the connection cache itself
// between concurrent threads, hence one cache per pooled handle.)
#pragma once

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace marlin::net::detail {

struct CurlSlot {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
};

class CurlPool {
public:
    // Fails when libcurl cannot be set up.
    static std::unique_ptr<CurlPool> create();

    CurlPool(const CurlPool&) = delete;
    CurlPool& operator=(const CurlPool&) = delete;
    ~CurlPool();

    CURLSH* share() const noexcept { return share_; }
    // A handle to use alone until it is released; nullopt when libcurl
    // cannot make one.
    std::optional<CurlSlot> acquire();
    void release(CurlSlot slot) noexcept;
    // Closes the handle and every connection its cache holds, for a handle
    // whose last transfer left a connection in a state nobody knows.
    void discard(CurlSlot slot) noexcept;

private:
    CurlPool() = default;
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) noexcept;
    static void unlock(CURL*, curl_lock_data data, void* self) noexcept;

    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    std::mutex mutex_;
    std::vector<CurlSlot> idle_;
};

}  // namespace marlin::net::detail
